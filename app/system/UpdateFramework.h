#pragma once

#include <QObject>
#include <QString>
#include <memory>

namespace tidbin {

namespace update {
class UpdateWindowHost;
}

// The software-update framework as the application sees it: a controller that checks for,
// shows, verifies and installs new versions with its own windows and its own stored
// settings, and a user-driver delegate (the Updater adapter) that it asks how to present
// what it finds. The application talks to it only through these two interfaces, so the
// framework behind them can be replaced (one that never finds an update, the feed-based
// one, a fake in tests).
//
// Threads: everything here lives on the main thread; callbacks come on the main thread.

// One update the framework found.
struct UpdateItem {
    // The version to show ("2.1"); empty when the feed gives none.
    QString displayVersion;
    // The build number or full version the framework compares.
    QString version;
};

// What the framework knows about how this update session began.
struct UserUpdateState {
    // The user asked for this check (menu, Settings' "Check Now"), rather than the schedule.
    bool userInitiated = false;
};

// The framework's questions and notices to the application.
class UpdateUserDriverDelegate {
public:
    virtual ~UpdateUserDriverDelegate() = default;

    // Whether the application can remind the user of scheduled updates itself.
    virtual bool supportsGentleScheduledUpdateReminders() const = 0;
    // Whether the framework should show an update that a scheduled check found. The
    // framework passes whether it would be shown in immediate focus (a window of the
    // application is active).
    virtual bool standardUserDriverShouldHandleShowingScheduledUpdate(const UpdateItem& update,
                                                                      bool immediateFocus) = 0;
    // The framework is about to deal with an update: showing it itself when
    // `handleShowingUpdate`, otherwise leaving the reminder to the application.
    virtual void standardUserDriverWillHandleShowingUpdate(bool handleShowingUpdate,
                                                           const UpdateItem& update,
                                                           const UserUpdateState& state) = 0;
    // The user has given the update their attention (opened its window).
    virtual void standardUserDriverDidReceiveUserAttention(const UpdateItem& update) = 0;
    // The framework ends its handling of an update (one update session is over).
    virtual void standardUserDriverWillFinishUpdateSession() = 0;
};

// The framework's standard updater controller: every operation the application uses.
class UpdateController : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool canCheckForUpdates READ canCheckForUpdates NOTIFY canCheckForUpdatesChanged)
    Q_PROPERTY(bool automaticallyChecksForUpdates READ automaticallyChecksForUpdates WRITE
                   setAutomaticallyChecksForUpdates NOTIFY automaticallyChecksForUpdatesChanged)
    // Why this build can never check for updates (one line for the menu and Settings), or
    // empty when it can.
    Q_PROPERTY(QString unavailableReason READ unavailableReason CONSTANT)

public:
    using QObject::QObject;
    ~UpdateController() override = default;

    // A check the user asked for: the framework shows its progress, result and update
    // windows itself. Does nothing while canCheckForUpdates() is false.
    virtual void checkForUpdates() = 0;
    // True when a user-initiated check may start now (none is under way).
    virtual bool canCheckForUpdates() const = 0;
    // Scheduled checks, kept in the framework's own settings.
    virtual bool automaticallyChecksForUpdates() const = 0;
    virtual void setAutomaticallyChecksForUpdates(bool value) = 0;
    // See the property. While it is set, no check starts and automatic checks are off.
    virtual QString unavailableReason() const { return {}; }

signals:
    void canCheckForUpdatesChanged();
    void automaticallyChecksForUpdatesChanged();
};

// Makes the application's update framework with `delegate` as its user-driver delegate,
// started at once (scheduled checks then run on its own settings and schedule). Its window
// shows through `window`, the application's host for it (none: the framework shows
// nothing). `delegate` must outlive the controller. Defined by the framework the build links.
std::unique_ptr<UpdateController>
makeUpdateController(UpdateUserDriverDelegate& delegate,
                     std::unique_ptr<update::UpdateWindowHost> window, QObject* parent = nullptr);

} // namespace tidbin
