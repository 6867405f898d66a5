// The tray application: one copy per user, the icon with its menu, then the views.
#include "app/qml/Module.h"
#include "app/shell/AppController.h"
#include "app/shell/CommandLine.h"
#include "app/shell/TrayIconWatch.h"
#include "app/store/StopSignals.h"
#include "app/system/SingleInstance.h"

#include <QApplication>
#include <QPixmapCache>
#include <QThreadPool>
#include <QtQml/qqmlextensionplugin.h>
#include <cstdio>

Q_IMPORT_QML_PLUGIN(TidbinPlugin)

int main(int argc, char* argv[]) {
    if (std::optional<int> status = tidbin::CommandLine::handle(argc, argv)) return *status;

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tidbin"));
    QApplication::setApplicationVersion(QStringLiteral(TIDBIN_VERSION));
    QApplication::setDesktopFileName(QStringLiteral(TIDBIN_APP_ID));
    // A tray utility: closing its windows never ends it; only Quit does.
    QApplication::setQuitOnLastWindowClosed(false);
    // Qt's own pool (the raster engine scales and converts large images on it) keeps its
    // threads waiting instead of waking each one to end half a minute after its last job.
    QThreadPool::globalInstance()->setExpiryTimeout(-1);

    tidbin::SingleInstance instance;
    switch (instance.start()) {
    case tidbin::SingleInstance::Role::Second:
        return 0;
    case tidbin::SingleInstance::Role::Failed:
        std::fprintf(stderr, "tidbin: %s\n", qPrintable(instance.errorString()));
        return 1;
    case tidbin::SingleInstance::Role::First:
        break;
    }

    tidbin::qml::setUp();
    tidbin::qml::loadTranslations();
    // The icon goes up with its menu already set: a StatusNotifierItem host reads the menu
    // once, when the icon registers.
    tidbin::AppController controller;
    QObject::connect(&instance, &tidbin::SingleInstance::reopenRequested, &controller,
                     &tidbin::AppController::reopen);
    // A logout's SIGTERM and a Ctrl-C end the application the way Quit does.
    tidbin::StopSignals stopSignals;
    QObject::connect(&stopSignals, &tidbin::StopSignals::received, &app, &QCoreApplication::quit);
    controller.showIcon();

    // The views are loaded once the icon is drawn, on this same event loop: a click meanwhile
    // waits its turn and then opens the panel, built by then.
    tidbin::TrayIconWatch watch;
    // Qt's pixmap cache, through which the icon is drawn, would look for unused entries half a
    // minute after each drawing and every ten seconds after: wake-ups of a program that has
    // nothing to do. Drawing the icon again costs next to nothing.
    QObject::connect(&watch, &tidbin::TrayIconWatch::painted, &app, [] { QPixmapCache::clear(); });
    QObject::connect(&watch, &tidbin::TrayIconWatch::settled, &controller,
                     &tidbin::AppController::start, Qt::SingleShotConnection);
    return QApplication::exec();
}
