/*
 * Drives the panel's view from outside through an event filter and the window's own signals.
 * show() places and opens it, the Expose event then takes the grabs, and closing goes one of two
 * ways: close() just hides it, while dismiss() also starts the timer that wasJustClosed() reads.
 * The mode decides which of these paths are wired up at all.
 */
#include "app/shell/PanelPopup.h"

#include "app/shell/PopupPlacement.h"
#include "app/shell/Shortcuts.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QQuickView>
#include <QScreen>

namespace tidbin {

PanelPopup::PanelPopup(QQuickView& view, Mode mode, std::function<void()> onShow, QObject* parent)
    : QObject(parent)
    , view_(view)
    , mode_(mode)
    , onShow_(std::move(onShow)) {
    if (mode_ == Mode::Popup)
        view_.setFlags(Qt::Popup | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    view_.installEventFilter(this);
    if (mode_ != Mode::Window) {
        connect(&view_, &QWindow::activeChanged, this, [this] {
            // A window that has not been active since show() is still waiting for its first
            // activation and must not be closed for lacking it. The visibility test keeps a
            // deactivation that follows close() from starting the guard.
            if (view_.isActive())
                wasActive_ = true;
            else if (wasActive_ && view_.isVisible())
                dismiss();
        });
    }
    if (mode_ == Mode::Popup) {
        connect(&view_, &QWindow::heightChanged, this, [this] {
            // The position depends on the height: above a bottom panel whose free area ends at
            // 1040, growing from 400 to 500 moves the top from 640 to 540.
            if (view_.isVisible()) place();
        });
    }
}

PanelPopup::~PanelPopup() {
    view_.removeEventFilter(this);
}

bool PanelPopup::isShown() const {
    return view_.isVisible();
}

bool PanelPopup::wasJustClosed() const {
    // The timer is invalid until the first dismiss(). After one, 299 ms still counts as just
    // closed and 300 ms does not.
    return sinceDismissed_.isValid() && sinceDismissed_.elapsed() < closeGuardMs;
}

void PanelPopup::show(std::optional<QRect> icon, std::optional<QPoint> pointer) {
    if (onShow_) onShow_();
    // Kept because a later height change places the popup again from the same anchor.
    icon_ = icon;
    pointer_ = pointer;
    if (mode_ == Mode::Popup) place();
    wasActive_ = false;
    view_.show();
    view_.raise();
    view_.requestActivate();
    // A popup takes the mouse and keyboard once it is on screen (see Expose below); when it
    // is already there, at once.
    if (mode_ == Mode::Popup && view_.isExposed()) grab(true);
}

void PanelPopup::close() {
    if (!view_.isVisible()) return;
    grab(false);
    view_.hide();
}

void PanelPopup::dismiss() {
    // One click can both deactivate the popup and press outside it; whichever comes second finds
    // it hidden and leaves the timer alone.
    if (!view_.isVisible()) return;
    close();
    sinceDismissed_.start();
}

void PanelPopup::place() {
    std::vector<PopupPlacement::Screen> areas;
    const QList<QScreen*> screens = QGuiApplication::screens();
    for (QScreen* screen : screens)
        areas.push_back({screen->geometry(), screen->availableGeometry()});
    // PopupPlacement::place() reads the first screen, so it needs at least one; without any, the
    // position stays as it was.
    if (areas.empty()) return;
    PopupPlacement::Result where = PopupPlacement::place(icon_, pointer_, areas, view_.size());
    // `areas` was filled in the order of `screens`, so the index fits both.
    view_.setScreen(screens[where.screen]);
    view_.setPosition(where.topLeft);
}

void PanelPopup::grab(bool on) {
    // Expose can arrive many times during one opening; only a change of state reaches the window.
    if (grabbed_ == on) return;
    grabbed_ = on;
    view_.setKeyboardGrabEnabled(on);
    view_.setMouseGrabEnabled(on);
}

bool PanelPopup::eventFilter(QObject* watched, QEvent* event) {
    if (watched != &view_) return false;
    switch (event->type()) {
    case QEvent::Expose:
        if (mode_ == Mode::Popup && view_.isExposed() && view_.isVisible()) grab(true);
        break;
    case QEvent::KeyPress: {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Escape && mode_ != Mode::Window) {
            close(); // no click involved: the next click on the icon opens it again at once
            return true;
        }
        switch (Shortcuts::of(*key)) {
        case Shortcuts::Action::Quit:
            emit quitRequested();
            return true;
        case Shortcuts::Action::Settings:
            emit settingsRequested();
            return true;
        default:
            break;
        }
        break;
    }
    case QEvent::MouseButtonPress: {
        // While the popup holds the mouse, presses anywhere on the screen arrive here.
        auto* press = static_cast<QMouseEvent*>(event);
        // The rectangle is in the view's own coordinates: at 380 wide, x 379 is inside and x 380
        // outside.
        if (mode_ == Mode::Popup &&
            !QRect(QPoint(0, 0), view_.size()).contains(press->position().toPoint())) {
            // Closing first means that whoever receives the signal finds the grabs released and
            // wasJustClosed() already true.
            dismiss();
            emit pressedOutside(press->globalPosition().toPoint(), press->button());
            return true;
        }
        break;
    }
    default:
        break;
    }
    return false;
}

} // namespace tidbin
