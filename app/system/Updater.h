#pragma once

#include "app/system/UpdateFramework.h"

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace tidbin {

// Connects the application to the update framework: starts it, answers its questions about
// presenting updates, and publishes whether an update found by a scheduled check is waiting
// for the user (the gentle reminder). An update a scheduled check finds is shown by the
// framework at once only when it would be in immediate focus; otherwise the tray icon gets
// its dot and the tray menu an update item, and the framework's window comes when the user
// asks for it.
//
// States: no reminder (hasPendingUpdate false, no pendingVersion): at construction and
// after the attention or finish notice. Reminder (true, the version when known): after the
// will-show notice for a scheduled check whose update the framework leaves to the app.
//
// Main thread only: construction, the framework's callbacks, every read.
class Updater : public QObject, public UpdateUserDriverDelegate {
    Q_OBJECT
    Q_PROPERTY(bool hasPendingUpdate READ hasPendingUpdate NOTIFY hasPendingUpdateChanged)
    // Empty while absent.
    Q_PROPERTY(QString pendingVersion READ pendingVersionText NOTIFY pendingVersionChanged)
    Q_PROPERTY(tidbin::UpdateController* controller READ controller CONSTANT)

public:
    using MakeController = std::function<std::unique_ptr<UpdateController>(
        UpdateUserDriverDelegate& delegate, QObject* parent)>;

    // Starts the framework `make` builds: the application passes makeUpdateController, the
    // framework the build links; tests pass a fake.
    explicit Updater(const MakeController& make, QObject* parent = nullptr);
    ~Updater() override;

    bool hasPendingUpdate() const { return hasPendingUpdate_; }
    const std::optional<QString>& pendingVersion() const { return pendingVersion_; }
    QString pendingVersionText() const { return pendingVersion_.value_or(QString()); }
    // The framework's controller; present for the updater's whole life.
    UpdateController* controller() const { return controller_.get(); }

    // A check the user asked for (menu, Settings' "Check Now"): asks the application to
    // come forward, then the framework to check. Nothing when a check cannot start now.
    Q_INVOKABLE void checkForUpdates();

    // --- UpdateUserDriverDelegate --------------------------------------------------------
    bool supportsGentleScheduledUpdateReminders() const override { return true; }
    bool standardUserDriverShouldHandleShowingScheduledUpdate(const UpdateItem& update,
                                                              bool immediateFocus) override;
    void standardUserDriverWillHandleShowingUpdate(bool handleShowingUpdate,
                                                   const UpdateItem& update,
                                                   const UserUpdateState& state) override;
    void standardUserDriverDidReceiveUserAttention(const UpdateItem& update) override;
    void standardUserDriverWillFinishUpdateSession() override;

signals:
    void hasPendingUpdateChanged();
    void pendingVersionChanged();
    // The framework is about to show a window of its own: the application should come to
    // the front (it has no main window that would otherwise do so).
    void activationRequested();

private:
    void clearReminder();

    bool hasPendingUpdate_ = false;
    std::optional<QString> pendingVersion_;
    std::unique_ptr<UpdateController> controller_;
};

} // namespace tidbin
