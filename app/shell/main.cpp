#include "app/qml/Module.h"
#include "app/shell/PanelWindow.h"
#include "app/store/CleanupStore.h"
#include "app/store/Preferences.h"
#include "app/system/DesktopActions.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QQmlEngine>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(TidbinPlugin)

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tidbin"));
    QApplication::setDesktopFileName(QStringLiteral(TIDBIN_APP_ID));
    tidbin::qml::setUp();

    tidbin::Preferences prefs;
    tidbin::CleanupStore store(prefs);
    tidbin::DesktopActions desktop;
    QQmlEngine engine;
    tidbin::PanelWindow panel(engine, store, desktop);

    QObject::connect(&panel, &tidbin::PanelWindow::quitRequested, &app, &QApplication::quit);
    QObject::connect(&panel, &tidbin::PanelWindow::chooseFolderRequested, &app, [&] {
        const QString folder = QFileDialog::getExistingDirectory(nullptr, {}, QDir::homePath());
        if (!folder.isEmpty()) prefs.addFolders(QStringList{folder});
    });
    panel.show();
    return app.exec();
}
