/*
 * Turns the framework's notices about scheduled updates into a reminder state with change signals,
 * and passes the user's own checks on to the controller.
 */
#include "app/system/Updater.h"

namespace tidbin {

Updater::Updater(const MakeController& make, QObject* parent)
    : QObject(parent) {
    // controller_ is still null while make runs, so a notice arriving then may use only the
    // reminder fields, which are already initialised.
    controller_ = make(*this, this);
}

// The controller is a child of this object as well; releasing it here first keeps Qt from
// deleting it a second time.
Updater::~Updater() {
    controller_.reset();
}

void Updater::checkForUpdates() {
    if (!controller_->canCheckForUpdates()) return;
    emit activationRequested();
    controller_->checkForUpdates();
}

bool Updater::standardUserDriverShouldHandleShowingScheduledUpdate(const UpdateItem&,
                                                                   bool immediateFocus) {
    return immediateFocus;
}

void Updater::standardUserDriverWillHandleShowingUpdate(bool handleShowingUpdate,
                                                        const UpdateItem& update,
                                                        const UserUpdateState& state) {
    if (state.userInitiated) return;
    if (handleShowingUpdate) {
        emit activationRequested();
        return;
    }
    // An empty displayVersion becomes nullopt, yet the reminder is still raised below. The version
    // is set first, so slots on hasPendingUpdateChanged can already read it.
    pendingVersion_ =
        update.displayVersion.isEmpty() ? std::nullopt : std::optional(update.displayVersion);
    emit pendingVersionChanged();
    hasPendingUpdate_ = true;
    emit hasPendingUpdateChanged();
}

void Updater::standardUserDriverDidReceiveUserAttention(const UpdateItem&) {
    clearReminder();
}

void Updater::standardUserDriverWillFinishUpdateSession() {
    clearReminder();
}

void Updater::clearReminder() {
    // The reverse of raising: the flag falls before the version goes. Both signals fire even when
    // no reminder was up.
    hasPendingUpdate_ = false;
    emit hasPendingUpdateChanged();
    pendingVersion_.reset();
    emit pendingVersionChanged();
}

} // namespace tidbin
