// The launcher: one copy per user, the tray icon, then the application (AppModule.h).
#include "app/shell/AppModule.h"
#include "app/shell/CommandLine.h"
#include "app/shell/TrayIconWatch.h"
#include "app/system/SingleInstance.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QIcon>
#include <QLibrary>
#include <QPixmapCache>
#include <QSystemTrayIcon>
#include <QThreadPool>
#include <cstdio>
#include <thread>

namespace {

// The module beside the program (a build) or where it is installed, loaded through `module`
// on a thread of its own while this thread's event loop goes on: the tray's messages (a
// StatusNotifierItem host's click is a D-Bus call to this thread) are answered meanwhile.
tidbin::RunApplication loadApplication(QLibrary& module, QString* why) {
    const QDir here(QCoreApplication::applicationDirPath());
    const QStringList candidates{here.filePath(QStringLiteral("tidbin-app.so")),
                                 here.filePath(QStringLiteral(TIDBIN_APP_MODULE))};
    for (const QString& path : candidates) {
        if (!QFile::exists(path)) continue;
        module.setFileName(path);
        // Never unloaded, not even at exit: its static objects go with the process.
        module.setLoadHints(QLibrary::PreventUnloadHint);
        QEventLoop untilLoaded;
        std::thread loader([&module, &untilLoaded] {
            module.load();
            QMetaObject::invokeMethod(&untilLoaded, &QEventLoop::quit, Qt::QueuedConnection);
        });
        untilLoaded.exec();
        loader.join();
        if (auto run =
                reinterpret_cast<tidbin::RunApplication>(module.resolve("tidbin_run_application")))
            return run;
        *why = module.errorString();
        return nullptr;
    }
    *why = QStringLiteral("%1 not found").arg(candidates.join(QStringLiteral(" or ")));
    return nullptr;
}

} // namespace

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

    QSystemTrayIcon tray(QIcon(QStringLiteral(":/launcher/tray.svg")));
    tray.show();
    tidbin::TrayIconWatch watch;
    // Qt's pixmap cache, through which the icon is drawn, would look for unused entries half a
    // minute after each drawing and every ten seconds after: wake-ups of a program that has
    // nothing to do. Drawing the icon again costs next to nothing.
    QObject::connect(&watch, &tidbin::TrayIconWatch::painted, &app, [] { QPixmapCache::clear(); });
    tidbin::Launch launch{tray, false, false, {}};
    QObject::connect(&instance, &tidbin::SingleInstance::reopenRequested, &app, [&launch] {
        if (launch.reopen)
            launch.reopen();
        else
            launch.openAsked = true;
    });
    // A click before the application runs is not lost: it opens the panel once it can.
    const QMetaObject::Connection earlyClicks =
        QObject::connect(&tray, &QSystemTrayIcon::activated, &app,
                         [&launch](QSystemTrayIcon::ActivationReason reason) {
                             if (reason == QSystemTrayIcon::Trigger) launch.clicked = true;
                         });
    QEventLoop untilDrawn;
    QObject::connect(&watch, &tidbin::TrayIconWatch::settled, &untilDrawn, &QEventLoop::quit);
    untilDrawn.exec();

    QString why;
    QLibrary module;
    const tidbin::RunApplication run = loadApplication(module, &why);
    QObject::disconnect(earlyClicks);
    if (!run) {
        std::fprintf(stderr, "tidbin: the application could not be loaded: %s\n", qPrintable(why));
        return 1;
    }
    return run(launch);
}
