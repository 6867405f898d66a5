// The application as a module the launcher loads once the tray icon is drawn (AppModule.h).
#include "app/shell/AppModule.h"

#include "app/qml/Module.h"
#include "app/shell/AppController.h"
#include "app/store/StopSignals.h"

#include <QApplication>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(TidbinPlugin)

extern "C" Q_DECL_EXPORT int tidbin_run_application(tidbin::Launch& launch) {
    tidbin::qml::setUp();
    tidbin::qml::loadTranslations();
    tidbin::AppController controller(launch.tray);
    // A logout's SIGTERM and a Ctrl-C end the application the way Quit does.
    tidbin::StopSignals stopSignals;
    QObject::connect(&stopSignals, &tidbin::StopSignals::received, qApp, &QCoreApplication::quit);
    launch.reopen = [&controller] { controller.reopen(); };
    controller.start();
    if (launch.clicked)
        QTimer::singleShot(0, &controller,
                           [&launch] { emit launch.tray.activated(QSystemTrayIcon::Trigger); });
    else if (launch.openAsked)
        QTimer::singleShot(0, &controller, &tidbin::AppController::reopen);
    const int status = QApplication::exec();
    launch.reopen = nullptr;
    return status;
}
