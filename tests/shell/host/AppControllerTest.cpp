// The application's wiring, offscreen, with the real update framework against a feed on
// loopback: quitting while the update window offers an update (a logout's SIGTERM, the
// menu's Quit) takes everything down in an order where nothing touches what has gone.

#include "app/shell/AppController.h"

#include "app/qml/Module.h"
#include "app/system/update/FeedUpdateController.h"
#include "system/update/LoopbackServer.h"
#include "system/update/ReleaseFixture.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QQuickWindow>
#include <QSettings>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

// Keeps the Tidbin module's plugin in a statically linked program, so that the application's QML
// windows can load.
Q_IMPORT_QML_PLUGIN(TidbinPlugin)

using namespace tidbin;
using namespace tidbin::update;
using namespace tidbin::test;

namespace {

// The tray menu's item called `text`, or null.
QAction* menuItem(const QString& text) {
    // A QMenu is a window of its own, so the tray's menu turns up among the top-level widgets. The
    // text must match exactly, including the single "…" character.
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* menu = qobject_cast<QMenu*>(widget))
            for (QAction* action : menu->actions())
                if (action->text() == text) return action;
    return nullptr;
}

// Finds the first visible window with this title; hidden ones don't count, so null also means that
// a window exists but isn't shown.
QQuickWindow* shownWindow(const QString& title) {
    for (QWindow* window : QGuiApplication::topLevelWindows())
        if (window->title() == title && window->isVisible())
            return qobject_cast<QQuickWindow*>(window);
    return nullptr;
}

} // namespace

class AppControllerTest : public QObject {
    Q_OBJECT

private slots:
    void quitsWhileTheUpdateWindowOffersAnUpdate() {
        // The folder, server, keys and settings are declared before the controller, so they
        // outlive it even when a failed check returns early.
        QTemporaryDir dir;
        LoopbackServer server;
        const KeyPair keys = KeyPair::generate();
        const QByteArray package(64 * 1024, 'p');
        server.set("/tidbin_9.9.9_amd64.deb", {200, package});
        const QByteArray feed = json(
            feedObject("9.9.9", {packageEntry(server.url("/tidbin_9.9.9_amd64.deb"), package)}));
        // The signature is made over the very bytes that are served; building the JSON a second
        // time for either could make them differ.
        server.set("/feed.json", {200, feed});
        server.set("/feed.json.sig", {200, keys.sign(feed)});
        QSettings settings(dir.filePath("updates.ini"), QSettings::IniFormat);
        // Leaves the menu item as what starts the check, so the test decides when it happens.
        settings.setValue("Updates/automaticallyChecks", false);

        // Borrowed from the object that the factory below hands to the controller, so it must not
        // be used after controller.reset().
        FeedUpdateController* framework = nullptr;
        auto controller = std::make_unique<AppController>(
            [&](UpdateUserDriverDelegate& delegate, std::unique_ptr<UpdateWindowHost> window,
                QObject* parent) {
                FeedUpdateOptions options;
                options.feedUrl = server.url("/feed.json");
                options.publicKey = keys.publicKey;
                options.applicationId = "dev.tidbin.Tidbin";
                // Lower than the feed's 9.9.9, and the architecture matches the package's name, so
                // the feed has an update to offer.
                options.currentVersion = "0.1.0";
                options.architecture = "amd64";
                options.settings = &settings;
                options.isInFocus = [] { return true; };
                options.window = std::move(window);
                options.downloadFolder = dir.filePath("downloads");
                auto made =
                    std::make_unique<FeedUpdateController>(delegate, std::move(options), parent);
                framework = made.get();
                return made;
            });
        controller->showIcon();
        QAction* check = menuItem(QStringLiteral("Check for Updates…"));
        QVERIFY(check && check->isEnabled());
        check->trigger();
        // Keeps events running while it waits, which the network exchange needs. The window is
        // waited for separately, as the state may change before it is shown.
        QTRY_VERIFY_WITH_TIMEOUT(framework->session().state() == UpdateSession::State::Available,
                                 10'000);
        QTRY_VERIFY(shownWindow(QStringLiteral("Software Update")));

        // What Quit and SIGTERM end in: the controller goes with the window open.
        controller.reset();
        // Checked at once, without another turn of the event loop: the window must be gone when
        // the controller's destructor returns.
        QVERIFY(!shownWindow(QStringLiteral("Software Update")));
    }

    // The icon's tooltip says what could be freed once the folders are measured.
    void theToolTipSaysWhatCouldBeFreed() {
        // This is the temporary home set up in main(), so the test writes nothing into the user's
        // own.
        const QString home = QDir::homePath();
        QVERIFY(QDir().mkpath(home + "/code/shop/node_modules/pkg"));
        QFile blob(home + "/code/shop/node_modules/pkg/index.js");
        QVERIFY(blob.open(QIODevice::WriteOnly));
        blob.write(QByteArray(20000, 'x'));
        // Closing flushes the data, so the whole file is on disk before it is measured.
        blob.close();
        QSettings settings(home + "/.config/dev.tidbin.Tidbin/Tidbin.conf", QSettings::IniFormat);
        settings.setValue("folders", QStringList{home + "/code"});
        settings.setValue("hasSeenWelcome", true);
        // Writes the file now, since the controller built next reads its settings through an
        // object of its own.
        settings.sync();

        AppController controller;
        auto* tray = controller.findChild<QSystemTrayIcon*>();
        QVERIFY(tray);
        // The plain name stands until there is a measurement, which shows that the later text
        // comes from the scan.
        QCOMPARE(tray->toolTip(), QString("Tidbin"));
        controller.showIcon();
        controller.start();
        // Its size in blocks: the file's and its two folders'.
        QTRY_VERIFY_WITH_TIMEOUT(tray->toolTip().startsWith(QString("Tidbin — ")) &&
                                     tray->toolTip().endsWith(" KB in 1 node_modules"),
                                 10'000);
    }
};

// Sets the environment before QApplication exists, so nothing can look up the real folders first.
// The temporary home is declared before the application and so is removed after it.
int main(int argc, char* argv[]) {
    // A private home: the application reads and writes its settings there.
    QTemporaryDir home;
    qputenv("HOME", home.path().toLocal8Bit());
    // The XDG variables are set as well, because values inherited from the session would take
    // precedence over HOME.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(".config")));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.filePath(".local/share")));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(home.filePath(".cache")));
    QApplication app(argc, argv);
    // Otherwise closing the last window would ask the application to quit, though a tray
    // application goes on without one.
    QApplication::setQuitOnLastWindowClosed(false);
    qml::setUp();
    AppControllerTest test;
    // Runs the private slots in the order of their declaration and returns the number of failures
    // as the exit code.
    return QTest::qExec(&test, argc, argv);
}

#include "AppControllerTest.moc"
