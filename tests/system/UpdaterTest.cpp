/*
 * Plays both sides of the updater adapter without a real update framework. The harness gives the
 * updater a factory that returns a fake controller and keeps the delegate passed to it. Tests call
 * the delegate methods as the framework would, then read the result from the pending state and the
 * signals; calls in the other direction end in the fake's counter. Each test and each data row
 * builds a harness of its own, so no reminder carries over.
 */
#include "app/system/Updater.h"

#include <QSignalSpy>
#include <QTest>

using namespace tidbin;

namespace {

// A framework that records what the adapter asks of it.
class FakeController : public UpdateController {
public:
    using UpdateController::UpdateController;
    void checkForUpdates() override { ++checks; }
    bool canCheckForUpdates() const override { return canCheck; }
    bool automaticallyChecksForUpdates() const override { return automatic; }
    void setAutomaticallyChecksForUpdates(bool value) override { automatic = value; }

    int checks = 0;
    bool canCheck = true;
    bool automatic = true;
};

// An updater over a fake framework, with the delegate the framework was given.
struct Harness {
    // Both pointers stand before the updater because its factory writes them during construction.
    // Declared after it, their own null initializers would run later and wipe what the factory
    // stored.
    UpdateUserDriverDelegate* delegate = nullptr;
    FakeController* fake = nullptr;
    Updater updater{[this](UpdateUserDriverDelegate& d, QObject* parent) {
        delegate = &d;
        auto controller = std::make_unique<FakeController>(parent);
        // Taken before the return moves the controller into the updater, which leaves this pointer
        // as the test's way to the fake's fields.
        fake = controller.get();
        return controller;
    }};
};

UpdateItem item(const QString& displayVersion) {
    return {displayVersion, QStringLiteral("34")};
}

} // namespace

class UpdaterTest : public QObject {
    Q_OBJECT

private slots:
    void startsTheFrameworkWithItselfAsDelegate() {
        Harness h;
        // The cast gives both sides the same pointer type, which QCOMPARE needs.
        QCOMPARE(h.delegate, static_cast<UpdateUserDriverDelegate*>(&h.updater));
        QCOMPARE(h.updater.controller(), h.fake);
        QVERIFY(!h.updater.hasPendingUpdate());
        QVERIFY(!h.updater.pendingVersion());
        QVERIFY(h.updater.supportsGentleScheduledUpdateReminders());
    }

    void showsAScheduledUpdateItselfOnlyInImmediateFocus() {
        Harness h;
        QCOMPARE(h.updater.standardUserDriverShouldHandleShowingScheduledUpdate(item("2.1"), true),
                 true);
        QCOMPARE(h.updater.standardUserDriverShouldHandleShowingScheduledUpdate(item("2.1"), false),
                 false);
    }

    void willShowNotice_data() {
        QTest::addColumn<bool>("handleShowing");
        QTest::addColumn<bool>("userInitiated");
        QTest::addColumn<QString>("displayVersion");
        QTest::addColumn<bool>("reminder");
        QTest::addColumn<QString>("pendingVersion"); // "-" for absent
        QTest::addColumn<int>("activations");
        QTest::newRow("scheduled, left to the app")
            << false << false << "2.1" << true << "2.1" << 0;
        // The reminder is raised even with an empty display version, but the version is then
        // absent: an optional holding "" would compare as "" and fail against "-".
        QTest::newRow("scheduled, no display version") << false << false << "" << true << "-" << 0;
        // Shown by the framework and not asked for by the user: the one combination here that
        // expects an activation.
        QTest::newRow("scheduled, shown by the framework")
            << true << false << "2.1" << false << "-" << 1;
        QTest::newRow("user's check, shown by the framework")
            << true << true << "2.1" << false << "-" << 0;
        QTest::newRow("user's check, not shown") << false << true << "2.1" << false << "-" << 0;
    }
    void willShowNotice() {
        QFETCH(bool, handleShowing);
        QFETCH(bool, userInitiated);
        QFETCH(QString, displayVersion);
        QFETCH(bool, reminder);
        QFETCH(QString, pendingVersion);
        QFETCH(int, activations);
        Harness h;
        QSignalSpy pending(&h.updater, &Updater::hasPendingUpdateChanged);
        QSignalSpy activated(&h.updater, &Updater::activationRequested);
        h.updater.standardUserDriverWillHandleShowingUpdate(handleShowing, item(displayVersion),
                                                            UserUpdateState{userInitiated});
        QCOMPARE(h.updater.hasPendingUpdate(), reminder);
        QCOMPARE(h.updater.pendingVersion().value_or("-"), pendingVersion);
        // A notice that leaves the flag false on a fresh updater must not signal a change.
        QCOMPARE(pending.count(), reminder ? 1 : 0);
        QCOMPARE(activated.count(), activations);
    }

    // The reminder ends with either notice; both publish the change.
    void attentionOrFinishClearsTheReminder_data() {
        QTest::addColumn<bool>("attention");
        QTest::newRow("attention") << true;
        QTest::newRow("finish") << false;
    }
    void attentionOrFinishClearsTheReminder() {
        QFETCH(bool, attention);
        Harness h;
        // Raised before the spies exist, so the counts of 1 below belong to the clearing alone.
        h.updater.standardUserDriverWillHandleShowingUpdate(false, item("2.1"), {});
        QVERIFY(h.updater.hasPendingUpdate());
        QSignalSpy pending(&h.updater, &Updater::hasPendingUpdateChanged);
        QSignalSpy version(&h.updater, &Updater::pendingVersionChanged);
        if (attention)
            h.updater.standardUserDriverDidReceiveUserAttention(item("2.1"));
        else
            h.updater.standardUserDriverWillFinishUpdateSession();
        QVERIFY(!h.updater.hasPendingUpdate());
        QVERIFY(!h.updater.pendingVersion());
        // Read as a property, an absent version is an empty string, while the C++ getter returns
        // an empty optional.
        QCOMPARE(h.updater.property("pendingVersion").toString(), QString());
        QCOMPARE(pending.count(), 1);
        QCOMPARE(version.count(), 1);
    }

    void userCheckGoesToTheFrameworkOnlyWhenItCanStart() {
        Harness h;
        QSignalSpy activated(&h.updater, &Updater::activationRequested);
        // A refused check must not bring the application forward either, so after both calls the
        // activation total is 1, not 2.
        h.fake->canCheck = false;
        h.updater.checkForUpdates();
        QCOMPARE(h.fake->checks, 0);
        QCOMPARE(activated.count(), 0);
        h.fake->canCheck = true;
        h.updater.checkForUpdates();
        QCOMPARE(h.fake->checks, 1);
        QCOMPARE(activated.count(), 1);
    }
};

// Runs on QCoreApplication, so the tests need no display.
QTEST_GUILESS_MAIN(UpdaterTest)
#include "UpdaterTest.moc"
