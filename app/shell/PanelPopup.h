#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <functional>
#include <optional>

class QQuickView;

namespace tidbin {

// Shows the panel's view the way the desktop allows:
//   Popup     (X11 with a tray) a frameless popup placed by PopupPlacement under the tray
//             icon, holding the mouse and keyboard while it is open;
//   Transient (Wayland with a tray) an ordinary window the compositor places;
//   Window    (no tray) an ordinary window that stays open, the app's main window.
// Popup and Transient close on Escape and when they stop being the active window; Popup
// also closes on a press outside it. A tray click within closeGuardMs of such a close is the
// same click that closed it: wasJustClosed() tells the caller to ignore it.
//
// Every opening calls `onShow` exactly once, before the window shows. The view sizes itself
// to its content; a popup is placed again when that size changes.
//
// Main thread only.
class PanelPopup : public QObject {
    Q_OBJECT

public:
    enum class Mode { Popup, Transient, Window };
    static constexpr int closeGuardMs = 300;

    // `view` is the panel's view; it must outlive this object.
    PanelPopup(QQuickView& view, Mode mode, std::function<void()> onShow,
               QObject* parent = nullptr);
    ~PanelPopup() override;

    Mode mode() const { return mode_; }
    bool isShown() const;
    bool wasJustClosed() const;

    // Opens the panel (or brings it forward when open), anchored on the icon rectangle,
    // else the pointer, else centred.
    void show(std::optional<QRect> icon, std::optional<QPoint> pointer);
    // Closes it, if open. Closing this way does not start the guard.
    void close();

signals:
    // Ctrl+Q and Ctrl+, pressed in the panel.
    void quitRequested();
    void settingsRequested();
    // A press outside the popup closed it (the popup holds the mouse, so a press on the tray
    // icon arrives here and not at the icon).
    void pressedOutside(QPoint globalPosition, Qt::MouseButton button);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place();
    void grab(bool on);
    void dismiss(); // a close a click may have caused: deactivation, a press outside

    QQuickView& view_;
    Mode mode_;
    std::function<void()> onShow_;
    std::optional<QRect> icon_;
    std::optional<QPoint> pointer_;
    bool wasActive_ = false;
    bool grabbed_ = false;
    QElapsedTimer sinceDismissed_;
};

} // namespace tidbin
