// The feed-based update framework end to end against a real HTTP server on loopback: checks
// the schedule or the user starts, what the delegate and the window are told, every way a
// check or a download can fail, and what the installer is handed.

#include "app/system/update/FeedUpdateController.h"

#include "LoopbackServer.h"
#include "Recorders.h"
#include "ReleaseFixture.h"
#include "app/system/Updater.h"

#include <QDir>
#include <QRandomGenerator>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace tidbin;
using namespace tidbin::update;
using namespace tidbin::test;
using State = UpdateSession::State;

namespace {

// One framework over one loopback server, with a settings file, a download folder and
// recorders of its own.
struct Harness {
    // Order matters: members are destroyed in reverse, so the controllers at the end go before the
    // settings, delegate and server they work with.
    QTemporaryDir dir;
    LoopbackServer server;
    KeyPair keys = KeyPair::generate();
    QSettings settings{dir.filePath("settings.ini"), QSettings::IniFormat};
    RecordingDelegate delegate;
    // The window and installer recorders are not owned here. Each call of options() moves new ones
    // into the framework and points these at them, so after a second make() the lists start empty
    // and pointers copied earlier are stale.
    RecordingWindow* window = nullptr;
    RecordingInstaller* installer = nullptr;
    // Read through a lambda at the moment the framework asks, so a test can change it after
    // make().
    bool focus = false;
    QByteArray package = randomBytes(300 * 1024);
    std::unique_ptr<Updater> updater; // when the application's adapter is the delegate
    std::unique_ptr<FeedUpdateController> owned;
    FeedUpdateController* controller = nullptr;

    // Fills whole 32-bit words, so the size must be a multiple of four or the last bytes stay
    // uninitialized. The package's 300 * 1024 bytes are exactly 76,800 words.
    static QByteArray randomBytes(qsizetype size) {
        QByteArray bytes(size, Qt::Uninitialized);
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(bytes.data()), size / 4);
        return bytes;
    }

    QString downloads() const { return dir.filePath("downloads"); }
    QStringList downloadedFiles() const {
        // Hidden files are listed too, so a partial download under a dotted name would still count
        // as left behind.
        return QDir(downloads()).entryList(QDir::Files | QDir::Hidden);
    }

    // Serves a signed feed offering `version` with the package at /tidbin_<version>.deb.
    void publish(const QString& version) {
        // For "2.1" this gives /tidbin_2.1_amd64.deb, the path that the download tests replace or
        // count hits on.
        const QString path = "/tidbin_" + version + "_amd64.deb";
        server.set(path, {200, package});
        const QByteArray feed =
            json(feedObject(version, {packageEntry(server.url(path), package)}));
        server.set("/feed.json", {200, feed});
        // The signature is made from the same byte array that is served. A test that swaps the
        // feed for other bytes has to sign those again to get past verification.
        server.set("/feed.json.sig", {200, keys.sign(feed)});
    }

    // Makes the framework. A scheduled check comes at once when automatic checks are on
    // (they are unless the settings say otherwise).
    FeedUpdateController& make(std::function<void(FeedUpdateOptions&)> adjust = {}) {
        // The old framework goes first, so two of them do not run over the same settings at once.
        owned.reset();
        owned = std::make_unique<FeedUpdateController>(delegate, options(adjust));
        controller = owned.get();
        return *controller;
    }

    // The same framework with the application's Updater adapter as its delegate.
    Updater& makeWithUpdater() {
        // The factory hands this framework to the updater, so `owned` stays empty and the
        // recording delegate hears nothing. A second call destroys the previous updater, and
        // references to it must not be used afterwards.
        owned.reset();
        updater = std::make_unique<Updater>([this](UpdateUserDriverDelegate& d, QObject* parent) {
            return std::make_unique<FeedUpdateController>(d, options({}), parent);
        });
        // The downcast holds because the factory above makes no other type.
        controller = static_cast<FeedUpdateController*>(updater->controller());
        return *updater;
    }

    FeedUpdateOptions options(const std::function<void(FeedUpdateOptions&)>& adjust) {
        FeedUpdateOptions options;
        options.feedUrl = server.url("/feed.json");
        options.publicKey = keys.publicKey;
        options.applicationId = "dev.tidbin.Tidbin";
        options.currentVersion = "0.1.0";
        options.architecture = "amd64";
        // Half of the 10 seconds waitForCheck() allows, so a stalled feed ends as a failed check
        // before the wait itself gives up.
        options.feedLimits.stallTimeoutMs = 5000;
        // No delay at the start, then a day between checks and an hour before a retry. The last
        // two far outlast a test, so a test that wants a second scheduled check shortens one of
        // them.
        options.timing = {0, 24 * 3600 * 1000, 3600 * 1000};
        options.settings = &settings;
        options.isInFocus = [this] { return focus; };
        auto recordingInstaller = std::make_unique<RecordingInstaller>();
        installer = recordingInstaller.get();
        options.installer = std::move(recordingInstaller);
        auto recordingWindow = std::make_unique<RecordingWindow>();
        window = recordingWindow.get();
        options.window = std::move(recordingWindow);
        options.downloadFolder = downloads();
        // Runs last, so a test can override any value set above.
        if (adjust) adjust(options);
        return options;
    }

    // Waits for the next check to end; returns its reason (empty after success).
    QString waitForCheck() {
        // Sees only checks that end after this point. Call it right after starting a check, before
        // anything else runs the event loop, or the signal is missed and the wait runs out.
        QSignalSpy ended(controller, &FeedUpdateController::checkEnded);
        if (!ended.wait(10'000)) {
            qWarning("no check ended");
            // Not empty, so a timeout cannot pass for success where a test compares with an empty
            // string.
            return QStringLiteral("<no check ended>");
        }
        return ended.first().at(1).toString();
    }

    // Returns at once if the state is already reached. The 10 seconds apply to each change, not to
    // the whole wait, and the state is looked at only between waits, so ask for one that lasts
    // until the test acts.
    bool waitForState(State state) {
        UpdateSession& session = controller->session();
        QSignalSpy changed(&session, &UpdateSession::changed);
        while (session.state() != state)
            if (!changed.wait(10'000)) return false;
        return true;
    }

    // For checks that must succeed. Tests of failing checks start and await them separately to
    // look at the reason.
    void checkAsUser() {
        controller->checkForUpdates();
        QCOMPARE(waitForCheck(), QString());
    }
};

// Call this before make(). With the zero start delay, a scheduled check would otherwise run as
// well and mix its requests and delegate calls with those of the user's check.
void automaticChecksOff(QSettings& settings) {
    settings.setValue("Updates/automaticallyChecks", false);
}

} // namespace

class FeedUpdateControllerTest : public QObject {
    Q_OBJECT

private slots:
    void scheduledUpdateOutOfFocusIsLeftToTheReminder() {
        Harness h;
        h.publish("2.1");
        h.make();
        QCOMPARE(h.waitForCheck(), QString());
        // The delegate is asked first, with the focus as it is now. The notice that follows
        // carries the decision: handle=0 leaves telling the user to the delegate.
        QCOMPARE(h.delegate.calls,
                 QStringList({"shouldHandle 2.1 focus=0", "willHandle 2.1 handle=0 user=0"}));
        QVERIFY(h.window->shown.isEmpty());

        // The reminder's menu item starts a check the user asked for: the window shows it.
        h.delegate.calls.clear();
        h.checkAsUser();
        // A check the user started skips the shouldHandle question, and attention follows because
        // the window now shows the update.
        QCOMPARE(h.delegate.calls,
                 QStringList({"willHandle 2.1 handle=1 user=1", "attention 2.1"}));
        QCOMPARE(h.window->shown, QStringList({"Checking", "Available"}));
        QCOMPARE(h.controller->session().newVersion(), "2.1");
        QCOMPARE(h.controller->session().notes(), "Faster scans.\nFewer surprises.");

        // Putting the update off still ends the session, so the delegate hears "finish" although
        // nothing was installed.
        h.controller->session().remindMeLater();
        QCOMPARE(h.delegate.calls.last(), "finish");
        QVERIFY(!h.window->visible);
        QVERIFY(h.installer->calls.empty());
    }

    // The same through the application's adapter: the dot and the menu item's version, then
    // the window when the user asks, and the dot gone.
    void updaterShowsTheReminderAndDropsIt() {
        Harness h;
        h.publish("2.1");
        Updater& updater = h.makeWithUpdater();
        QSignalSpy activation(&updater, &Updater::activationRequested);
        // With the application out of focus the adapter declines to have the window shown, which
        // is why the version is pending and the window has recorded nothing.
        QCOMPARE(h.waitForCheck(), QString());
        QVERIFY(updater.hasPendingUpdate());
        QCOMPARE(updater.pendingVersionText(), "2.1");
        QVERIFY(h.window->shown.isEmpty());

        updater.checkForUpdates();
        QCOMPARE(h.waitForCheck(), QString());
        QCOMPARE(h.window->shown, QStringList({"Checking", "Available"}));
        QVERIFY(!updater.hasPendingUpdate());
        // The one activation comes from the adapter's checkForUpdates(). The notice for a user's
        // check adds none, so the total is 1 and not 2.
        QCOMPARE(activation.size(), 1);

        // In focus, a scheduled check shows the window and brings the application forward.
        h.focus = true;
        // The checks above stored their time. Left in place, it would make the next scheduled
        // check due a day later, and the wait below would run out.
        h.settings.remove("Updates/lastCheckTime");
        Updater& focused = h.makeWithUpdater();
        QSignalSpy focusedActivation(&focused, &Updater::activationRequested);
        QCOMPARE(h.waitForCheck(), QString());
        QVERIFY(!focused.hasPendingUpdate());
        QCOMPARE(focusedActivation.size(), 1);
        // No "Checking" entry: a scheduled check stays silent until it has an update to show.
        QCOMPARE(h.window->shown, QStringList({"Available"}));
    }

    void scheduledUpdateInFocusShowsTheWindow() {
        Harness h;
        h.focus = true;
        h.publish("2.1");
        h.make();
        QCOMPARE(h.waitForCheck(), QString());
        // In focus the same question leads to handle=1, and attention follows without any action
        // by the user, since the window is already in front of them.
        QCOMPARE(h.delegate.calls,
                 QStringList({"shouldHandle 2.1 focus=1", "willHandle 2.1 handle=1 user=0",
                              "attention 2.1"}));
        QCOMPARE(h.window->shown, QStringList({"Available"}));
    }

    void withoutGentleRemindersTheWindowShowsAnyway() {
        Harness h;
        h.delegate.gentle = false;
        h.publish("2.1");
        h.make();
        QCOMPARE(h.waitForCheck(), QString());
        // Without reminders of its own the delegate is not asked at all. The window shows although
        // the focus is false, as otherwise nobody would tell the user.
        QCOMPARE(h.delegate.calls,
                 QStringList({"willHandle 2.1 handle=1 user=0", "attention 2.1"}));
        QCOMPARE(h.window->shown, QStringList({"Available"}));
    }

    void userCheckShowsTheWindowAndNeverTheReminder() {
        Harness h;
        automaticChecksOff(h.settings);
        h.publish("2.1");
        h.make();
        QVERIFY(h.controller->canCheckForUpdates());
        QSignalSpy canCheck(h.controller, &UpdateController::canCheckForUpdatesChanged);
        h.controller->checkForUpdates();
        // Closed within the call itself, before the event loop runs, so a second click cannot
        // start a second check.
        QVERIFY(!h.controller->canCheckForUpdates());
        QCOMPARE(h.waitForCheck(), QString());
        QVERIFY(h.controller->canCheckForUpdates());
        // One change when the check starts and one when it ends.
        QCOMPARE(canCheck.size(), 2);
        QCOMPARE(h.delegate.calls,
                 QStringList({"willHandle 2.1 handle=1 user=1", "attention 2.1"}));
        QCOMPARE(h.window->shown, QStringList({"Checking", "Available"}));
        // A user's check stores its time as well, so it counts towards the schedule.
        QVERIFY(h.settings.value("Updates/lastCheckTime").toDateTime().isValid());
    }

    void upToDate_data() {
        QTest::addColumn<QString>("version");
        QTest::newRow("same") << "0.1.0";
        // A missing part counts as zero: 0.1 equals the running 0.1.0 and is no update.
        QTest::newRow("same, fewer parts") << "0.1";
        QTest::newRow("older") << "0.0.9";
    }
    void upToDate() {
        QFETCH(QString, version);
        Harness h;
        h.publish(version);
        h.make();
        QCOMPARE(h.waitForCheck(), QString()); // the scheduled check: nothing to tell
        QVERIFY(h.delegate.calls.isEmpty());
        QVERIFY(h.window->shown.isEmpty());

        h.checkAsUser();
        // The same answer that the scheduled check kept to itself is shown here, because the user
        // asked and expects a reply.
        QCOMPARE(h.window->shown, QStringList({"Checking", "UpToDate"}));
        QCOMPARE(h.controller->session().currentVersion(), "0.1.0");
        // The delegate hears about updates only, so a check that finds none leaves its list empty.
        QVERIFY(h.delegate.calls.isEmpty());
        h.controller->session().close();
        QVERIFY(!h.window->visible);
    }

    void reminderEndsWhenTheUpdateIsNoLongerOffered() {
        Harness h;
        h.publish("2.1");
        // Lets the schedule check again straight away, so the test sees the withdrawal without
        // waiting a day.
        h.make([](FeedUpdateOptions& o) { o.timing.intervalMs = 0; });
        QCOMPARE(h.waitForCheck(), QString());
        QCOMPARE(h.delegate.calls.last(), "willHandle 2.1 handle=0 user=0");
        h.publish("0.1.0"); // the release was withdrawn
        QCOMPARE(h.waitForCheck(), QString());
        // 0.1.0 is the running version, so there is nothing left to offer. The reminder from the
        // first check has to be ended even though no window was ever opened for it.
        QCOMPARE(h.delegate.calls.last(), "finish");
    }

    void skippedVersionIsNotOfferedByScheduledChecks() {
        Harness h;
        automaticChecksOff(h.settings);
        h.publish("2.1");
        h.make();
        h.checkAsUser();
        h.controller->session().skipThisVersion();
        QCOMPARE(h.settings.value("Updates/skippedVersion").toString(), "2.1");
        QCOMPARE(h.delegate.calls.last(), "finish");
        QVERIFY(!h.window->visible);

        // The first part switched automatic checks off and stored a check time. Either would keep
        // the new framework from checking at once, so both are undone.
        h.settings.setValue("Updates/automaticallyChecks", true);
        h.settings.remove("Updates/lastCheckTime"); // as if a day had passed
        h.delegate.calls.clear();
        h.window = nullptr;
        h.make();
        QCOMPARE(h.waitForCheck(), QString());
        // One request from each framework. This shows that the second check did run, and that the
        // silence below comes from the skipped version.
        QCOMPARE(h.server.hits("/feed.json"), 2);
        QVERIFY(h.delegate.calls.isEmpty());
        QVERIFY(h.window->shown.isEmpty());

        // Asked by the user, the skipped version is still offered.
        h.checkAsUser();
        QCOMPARE(h.window->shown, QStringList({"Checking", "Available"}));
        h.controller->session().remindMeLater();

        // A newer one is offered again by the schedule.
        h.publish("2.2");
        h.settings.remove("Updates/lastCheckTime");
        h.delegate.calls.clear();
        h.make();
        QCOMPARE(h.waitForCheck(), QString());
        // A skip names a single version, so turning down 2.1 does not silence 2.2.
        QCOMPARE(h.delegate.calls.last(), "willHandle 2.2 handle=0 user=0");
    }

    void failedCheck_data() {
        // The first column picks the branch in failedCheck(); the second is a fragment the message
        // must contain, so the wording around it is free to change.
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("reason");
        QTest::newRow("no server") << "no server"
                                   << "refused the connection";
        QTest::newRow("slow server") << "slow"
                                     << "did not answer in time";
        QTest::newRow("HTTP 500") << "500"
                                  << "error (HTTP 500)";
        QTest::newRow("signature missing") << "no signature"
                                           << "error (HTTP 404)";
        QTest::newRow("truncated feed") << "truncated"
                                        << "ended before the transfer";
        // With no length announced, the client cannot tell that the body was cut. The half feed
        // looks complete and fails only when compared with the signature of the whole.
        QTest::newRow("truncated feed, no length") << "truncated, no length"
                                                   << "not signed";
        QTest::newRow("oversized feed") << "oversized"
                                        << "more than expected";
        // Without a length the excess shows only as bytes arrive, and it must end in the same
        // message as an announced one.
        QTest::newRow("oversized feed, no length") << "oversized, no length"
                                                   << "more than expected";
        QTest::newRow("bad signature") << "bad signature"
                                       << "not signed";
        QTest::newRow("signed garbage") << "garbage"
                                        << "not JSON";
        QTest::newRow("plain http elsewhere") << "plain http"
                                              << "secure connection (HTTPS)";
        QTest::newRow("redirect to plain http") << "redirect"
                                                << "secure connection (HTTPS)";
        QTest::newRow("redirect loop") << "redirect loop"
                                       << "redirected too many times";
    }
    void failedCheck() {
        QFETCH(QString, failure);
        QFETCH(QString, reason);
        Harness h;
        automaticChecksOff(h.settings);
        h.publish("2.1");
        const QByteArray feed = h.server.url("/").isValid() ? json(feedObject("2.1")) : "";
        std::function<void(FeedUpdateOptions&)> adjust;
        if (failure == "no server") {
            // Listening and closing again yields a port that was free a moment ago, so the
            // connection is refused at once instead of timing out.
            QTcpServer closed;
            closed.listen(QHostAddress::LocalHost);
            const quint16 port = closed.serverPort();
            closed.close();
            adjust = [port](FeedUpdateOptions& o) {
                o.feedUrl = QUrl(QStringLiteral("http://127.0.0.1:%1/feed.json").arg(port));
            };
        } else if (failure == "slow") {
            h.server.set("/feed.json", {.stall = true});
            // Down from 5000 ms, so this row fails in a fraction of a second.
            adjust = [](FeedUpdateOptions& o) { o.feedLimits.stallTimeoutMs = 200; };
        } else if (failure == "500") {
            h.server.set("/feed.json", {500, "Internal Server Error"});
        } else if (failure == "no signature") {
            h.server.set("/feed.json.sig", {404, "missing"});
        } else if (failure == "truncated") {
            h.server.set("/feed.json", {.body = feed, .truncateAt = feed.size() / 2});
        } else if (failure == "truncated, no length") {
            h.server.set("/feed.json",
                         {.body = feed, .truncateAt = feed.size() / 2, .noLength = true});
            h.server.set("/feed.json.sig", {200, h.keys.sign(feed)});
        } else if (failure.startsWith("oversized")) {
            // Trailing spaces keep the JSON valid, and the padded bytes are signed again below, so
            // size is the only thing wrong.
            const QByteArray big = feed + QByteArray(70 * 1024, ' ');
            h.server.set("/feed.json", {.body = big, .noLength = failure.contains("no length")});
            h.server.set("/feed.json.sig", {200, h.keys.sign(big)});
        } else if (failure == "bad signature") {
            h.server.set("/feed.json.sig", {200, KeyPair::generate().sign(feed)});
        } else if (failure == "garbage") {
            h.server.set("/feed.json", {200, "<html>It works!</html>"});
            // Signed with the right key, so verification passes and the parser has to reject it.
            h.server.set("/feed.json.sig", {200, h.keys.sign("<html>It works!</html>")});
        } else if (failure == "plain http") {
            adjust = [](FeedUpdateOptions& o) {
                // Plain HTTP is accepted for the loopback server in the other tests, but not for a
                // host elsewhere.
                o.feedUrl = QUrl("http://updates.tidbin.dev/linux/feed.json");
            };
        } else if (failure == "redirect") {
            // The rule for the first address also holds for the one a redirect leads to.
            h.server.set("/feed.json", {.status = 302, .location = "http://example.com/feed.json"});
        } else if (failure == "redirect loop") {
            // A chain rather than a circle: /feed.json leads to /r1, then /r2, up to /r9, which
            // points at the unserved /r10. With one redirect allowed, the second hop already ends
            // the check.
            h.server.set("/feed.json", {.status = 302, .location = "/r1"});
            for (int i = 1; i < 10; ++i)
                h.server.set(QStringLiteral("/r%1").arg(i),
                             {.status = 302, .location = "/r" + QByteArray::number(i + 1)});
            adjust = [](FeedUpdateOptions& o) { o.feedLimits.maxRedirects = 1; };
        }
        h.make(adjust);

        h.controller->checkForUpdates();
        const QString ended = h.waitForCheck();
        QVERIFY2(ended.contains(reason), qPrintable(ended));
        QCOMPARE(h.window->shown, QStringList({"Checking", "Failed"}));
        // The window shows the same text that the end of the check reports.
        QCOMPARE(h.controller->session().message(), ended);
        QVERIFY(h.controller->canCheckForUpdates());
        QVERIFY(h.delegate.calls.isEmpty());
        QVERIFY(h.installer->calls.empty());
        // A failed check stores no time, so it does not pass for a completed one and put the next
        // off by a day.
        QVERIFY(!h.settings.contains("Updates/lastCheckTime"));
        QVERIFY(!h.settings.contains("Updates/skippedVersion"));
    }

    // A build without the release key can never check: it says why, offers no check and
    // keeps automatic checks off, and nothing reaches the network or the window.
    void withoutAKeyNothingCanCheck() {
        Harness h;
        h.publish("2.1");
        // Automatic checks are on by default and the start delay is zero, so a framework with a
        // key would check by itself here.
        h.make([](FeedUpdateOptions& o) { o.publicKey.clear(); });
        QVERIFY(h.controller->unavailableReason().contains("without the key"));
        QVERIFY(!h.controller->canCheckForUpdates());
        QVERIFY(!h.controller->automaticallyChecksForUpdates());
        h.controller->setAutomaticallyChecksForUpdates(true);
        QVERIFY(!h.controller->automaticallyChecksForUpdates());
        h.controller->checkForUpdates();
        // Gives a check that was wrongly scheduled or queued the chance to run before the
        // recorders are read.
        QCoreApplication::processEvents();
        QVERIFY(h.window->shown.isEmpty());
        QVERIFY(h.delegate.calls.isEmpty());
    }

    void followsARedirectOnLoopback() {
        Harness h;
        automaticChecksOff(h.settings);
        h.publish("2.1");
        // The route is copied before the redirect takes its place. No signature is set under
        // /moved, so success also shows that it is still fetched beside the original address.
        h.server.set("/moved/feed.json", h.server.route("/feed.json"));
        h.server.set("/feed.json", {.status = 301, .location = "/moved/feed.json"});
        h.make();
        h.checkAsUser();
        QCOMPARE(h.window->shown, QStringList({"Checking", "Available"}));
        QCOMPARE(h.server.hits("/moved/feed.json"), 1);
    }

    void tryAgainAfterAFailedCheck() {
        Harness h;
        automaticChecksOff(h.settings);
        h.server.set("/feed.json", {500, ""});
        h.make();
        h.controller->checkForUpdates();
        QVERIFY(!h.waitForCheck().isEmpty());
        h.publish("2.1");
        // Counts as a check by the user, so the window goes through "Checking" again instead of
        // staying silent like a scheduled retry.
        h.controller->session().tryAgain();
        QCOMPARE(h.waitForCheck(), QString());
        QCOMPARE(h.window->shown, QStringList({"Checking", "Failed", "Checking", "Available"}));
    }

    void failedScheduledCheckTriesAgainLaterAndShowsNothing() {
        Harness h;
        h.server.set("/feed.json", {500, ""});
        // Only the retry delay shrinks. The normal interval stays a day, so the second check below
        // can come from nothing but the retry.
        h.make([](FeedUpdateOptions& o) { o.timing.retryMs = 20; });
        QVERIFY(h.waitForCheck().contains("HTTP 500"));
        QVERIFY(h.window->shown.isEmpty());
        h.publish("2.1");
        QCOMPARE(h.waitForCheck(), QString()); // the retry, unprompted
        QCOMPARE(h.server.hits("/feed.json"), 2);
        QCOMPARE(h.delegate.calls.last(), "willHandle 2.1 handle=0 user=0");
    }

    void automaticChecksSetting() {
        Harness h;
        h.server.set("/feed.json", {.stall = true});
        // An hour's delay keeps the scheduled check out of the way while the setting itself is
        // tested.
        h.make([](FeedUpdateOptions& o) { o.timing.startupDelayMs = 3'600'000; });
        QVERIFY(h.controller->automaticallyChecksForUpdates());
        QSignalSpy changed(h.controller, &UpdateController::automaticallyChecksForUpdatesChanged);
        h.controller->setAutomaticallyChecksForUpdates(false);
        // Setting the value it already has must not signal again, hence one change for two calls.
        h.controller->setAutomaticallyChecksForUpdates(false);
        QCOMPARE(changed.size(), 1);
        QCOMPARE(h.settings.value("Updates/automaticallyChecks").toBool(), false);

        // Off: no scheduled check, even one due at once.
        h.publish("2.1");
        h.make();
        QVERIFY(!h.controller->automaticallyChecksForUpdates());
        h.checkAsUser(); // events flow; a scheduled check would have come first
        // The one request is the user's own check; a scheduled one would have made it two.
        QCOMPARE(h.server.hits("/feed.json"), 1);
    }

    void installsTheVerifiedPackage() {
        Harness h;
        automaticChecksOff(h.settings);
        h.publish("2.1");
        h.make();
        h.checkAsUser();
        UpdateSession& session = h.controller->session();
        session.installUpdate();
        // The state changes within the call, before any byte arrives, so no wait is needed. From
        // here until the download ends no other check may start.
        QCOMPARE(session.state(), State::Downloading);
        QVERIFY(!h.controller->canCheckForUpdates());
        QVERIFY(h.waitForState(State::Installed));

        QCOMPARE(h.installer->calls.size(), size_t(1));
        const RecordingInstaller::Call& call = h.installer->calls.front();
        // Size and hash were recorded when the installer was called. They cannot be read from the
        // file now, because it is gone from the folder once the install has ended.
        QCOMPARE(call.size, h.package.size());
        QCOMPARE(call.sha256, Sha256::of(h.package));
        QCOMPARE(QFileInfo(call.request.packagePath).dir().path(), h.downloads());
        QCOMPARE(QFileInfo(call.request.packagePath).fileName(), "tidbin_2.1_amd64.deb");
        QCOMPARE(call.request.version, "2.1");
        QCOMPARE(call.request.releasePage, QUrl("https://tidbin.dev/releases/2.1"));
        QCOMPARE(session.receivedBytes(), h.package.size());
        QCOMPARE(session.totalBytes(), h.package.size());
        QVERIFY(h.downloadedFiles().isEmpty());
        // The mask covers the group bits (0x0070) and those of others (0x0007), so the folder must
        // be closed to everyone but its owner.
        QCOMPARE(QFile::permissions(h.downloads()) & 0x0077, QFile::Permissions{});
        QCOMPARE(h.delegate.calls,
                 QStringList({"willHandle 2.1 handle=1 user=1", "attention 2.1", "finish"}));
        QCOMPARE(h.window->shown,
                 QStringList({"Checking", "Available", "Downloading", "Installing", "Installed"}));

        session.restartApplication();
        QCOMPARE(h.installer->restarts, 1);
    }

    void failedDownload_data() {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("reason");
        QTest::newRow("tampered package") << "tampered"
                                          << "SHA-256 differs";
        QTest::newRow("package too short") << "short"
                                           << "wrong size";
        QTest::newRow("package too long") << "long"
                                          << "more than expected";
        QTest::newRow("package missing") << "404"
                                         << "HTTP 404";
        QTest::newRow("connection drops") << "drop"
                                          << "ended before the transfer";
        QTest::newRow("server stalls") << "stall"
                                       << "did not answer in time";
    }
    void failedDownload() {
        QFETCH(QString, failure);
        QFETCH(QString, reason);
        Harness h;
        automaticChecksOff(h.settings);
        h.publish("2.1");
        // Shortens the limit for the package only; the feed keeps its 5000 ms and the check before
        // the download is unaffected.
        h.make([](FeedUpdateOptions& o) { o.packageLimits.stallTimeoutMs = 300; });
        h.checkAsUser();
        QByteArray served = h.package;
        LoopbackServer::Response response{200, served};
        if (failure == "tampered") {
            // Flips one bit and keeps the length, so the size matches and only the hash can tell.
            served[1000] = char(served[1000] ^ 1);
            response.body = served;
        } else if (failure == "short") {
            // A complete response of 307,190 bytes instead of 307,200. The transfer itself ends
            // well, and the size given in the signed feed catches it, unlike "drop", where the
            // connection ends early.
            response.body = served.chopped(10);
        } else if (failure == "long") {
            response.body = served + "0123456789";
        } else if (failure == "404") {
            response = {404, "gone"};
        } else if (failure == "drop") {
            response.truncateAt = served.size() / 2;
        } else if (failure == "stall") {
            // Some bytes do arrive first, so the limit has to watch for silence during the
            // transfer and not just for a missing answer.
            response.stallAfter = 4096;
        }
        // Swapped after the check, so the feed the session holds still describes the intact
        // package.
        h.server.set("/tidbin_2.1_amd64.deb", response);

        UpdateSession& session = h.controller->session();
        session.installUpdate();
        QVERIFY(h.waitForState(State::Failed));
        QVERIFY2(session.message().contains(reason), qPrintable(session.message()));
        // In these two rows the transfer finishes and the file itself is found wrong, so the
        // message also says what became of it. The other rows fail during the transfer.
        if (failure == "tampered" || failure == "short")
            QVERIFY(session.message().contains("It was deleted and nothing was installed."));
        QVERIFY(h.installer->calls.empty());
        QVERIFY(h.downloadedFiles().isEmpty());
        QCOMPARE(h.delegate.calls.last(), "attention 2.1"); // the session goes on
        QVERIFY(h.controller->canCheckForUpdates());

        // Try Again downloads afresh.
        h.server.set("/tidbin_2.1_amd64.deb", {200, h.package});
        // After a failed download this repeats the download, not the check: the state reaches
        // Installed without another installUpdate().
        session.tryAgain();
        QVERIFY(h.waitForState(State::Installed));
        QCOMPARE(h.installer->calls.size(), size_t(1));
        QCOMPARE(h.installer->calls.front().sha256, Sha256::of(h.package));
    }

    void cancelDownload() {
        Harness h;
        automaticChecksOff(h.settings);
        h.publish("2.1");
        h.make();
        h.checkAsUser();
        // The server goes quiet after 64 KiB of the 300, so the download cannot finish before the
        // test cancels it.
        h.server.set("/tidbin_2.1_amd64.deb", {.body = h.package, .stallAfter = 64 * 1024});
        UpdateSession& session = h.controller->session();
        session.installUpdate();
        QSignalSpy progress(&session, &UpdateSession::progressChanged);
        // Cancelling before the first byte would prove little, so this waits until a partial file
        // exists to be removed.
        while (session.receivedBytes() == 0)
            QVERIFY(progress.wait(10'000));
        QCOMPARE(h.downloadedFiles().size(), 1);
        session.cancel();
        // Cancelling returns to the offer within the call, so the user can install again without a
        // new check.
        QCOMPARE(session.state(), State::Available);
        QVERIFY(h.downloadedFiles().isEmpty());
        QVERIFY(h.installer->calls.empty());

        // Closing the window while downloading cancels too, and ends the session.
        session.installUpdate();
        while (session.receivedBytes() == 0)
            QVERIFY(progress.wait(10'000));
        // Unlike cancel(), closing does not go back to the offer: the partial file is removed and
        // the delegate hears "finish" as well.
        session.close();
        QVERIFY(h.downloadedFiles().isEmpty());
        QCOMPARE(h.delegate.calls.last(), "finish");
        QVERIFY(!h.window->visible);
    }

    void installerOutcomes_data() {
        // Passed as an int, a type QTest columns take without registering the enum.
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("state");
        QTest::newRow("password not given") << int(InstallOutcome::Kind::Cancelled) << "Failed";
        QTest::newRow("package manager failed") << int(InstallOutcome::Kind::Failed) << "Failed";
        QTest::newRow("release page")
            << int(InstallOutcome::Kind::OpenedReleasePage) << "ReleasePageOpened";
    }
    void installerOutcomes() {
        QFETCH(int, kind);
        QFETCH(QString, state);
        Harness h;
        automaticChecksOff(h.settings);
        h.publish("2.1");
        h.make();
        // Set after make(), which creates the installer recorder, and before the install that
        // reads it.
        h.installer->outcome = InstallOutcome{InstallOutcome::Kind(kind), "why it ended so"};
        h.checkAsUser();
        h.controller->session().installUpdate();
        QSignalSpy changed(&h.controller->session(), &UpdateSession::changed);
        // Compares the last name the window recorded, since the row gives the state as text.
        while (h.window->shown.last() != state)
            QVERIFY(changed.wait(10'000));
        QCOMPARE(h.controller->session().message(), "why it ended so");
        QVERIFY(h.downloadedFiles().isEmpty());
        // Both sides are booleans and must agree. Opening the release page ends the session at
        // once, while a failure keeps it open until the window is closed below.
        QCOMPARE(h.delegate.calls.last() == "finish", state == "ReleasePageOpened");
        h.controller->session().close();
        QCOMPARE(h.delegate.calls.last(), "finish");
    }

    void releasePageInstallDownloadsNothing() {
        Harness h;
        automaticChecksOff(h.settings);
        h.publish("2.1");
        h.make();
        // Tells the framework that this installer works without the file, so the download step is
        // skipped.
        h.installer->packageNeeded = false;
        h.installer->outcome =
            InstallOutcome{InstallOutcome::Kind::OpenedReleasePage, "not from the package"};
        h.checkAsUser();
        h.controller->session().installUpdate();
        QVERIFY(h.waitForState(State::ReleasePageOpened));
        QCOMPARE(h.server.hits("/tidbin_2.1_amd64.deb"), 0);
        QCOMPARE(h.installer->calls.size(), size_t(1));
        // With no download there is no path to hand over; the release page is what the installer
        // has to go by.
        QVERIFY(h.installer->calls.front().request.packagePath.isEmpty());
        QCOMPARE(h.installer->calls.front().request.releasePage,
                 QUrl("https://tidbin.dev/releases/2.1"));
    }

    void noPackageForThisComputer() {
        Harness h;
        automaticChecksOff(h.settings);
        h.publish("2.1");
        // The feed offers only an amd64 package. The update is still found and shown, and the gap
        // comes to light when the user installs.
        h.make([](FeedUpdateOptions& o) { o.architecture = "riscv64"; });
        h.checkAsUser();
        h.controller->session().installUpdate();
        // Read without waiting: with nothing to download, the failure is set within
        // installUpdate() itself.
        QCOMPARE(h.controller->session().state(), State::Failed);
        QVERIFY(h.controller->session().message().contains("no deb package for this computer"));
        QCOMPARE(h.server.hits("/tidbin_2.1_amd64.deb"), 0);
    }
};

// A recorder stands in for the window, so QCoreApplication is enough. Its event loop, run by the
// spies' waits, drives both the timers and the loopback traffic.
QTEST_GUILESS_MAIN(FeedUpdateControllerTest)
#include "FeedUpdateControllerTest.moc"
