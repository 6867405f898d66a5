#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QQuickItem>
#include <QRect>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>

class QQmlEngine;
class QQuickWindow;
class QScreen;

namespace tidbin {

class ViewActions;

// The one place where windows are made: shows one view of the Tidbin module (PanelView,
// SettingsView, WelcomeView, UpdateWindow) in a window of the kind asked for.
//
//   TrayPopup  a frameless popup under the tray icon (X11), placed by PopupPlacement, with a
//              1 px border; it holds the mouse and keyboard while open and closes on Escape,
//              on a press outside and when it stops being active. A tray click within
//              closeGuardMs of such a close is the click that closed it: wasJustClosed().
//   Transient  the same without a position (Wayland: the compositor places it).
//   Window     an ordinary window (Settings, Welcome, the panel without a tray); Ctrl+W
//              closes it.
//   Dialog     a dialog window (updates); Escape and Ctrl+W close it.
//
// Everywhere: Ctrl+Q and Ctrl+, reach the view's actions (quit, openSettings). The window
// is as large as the view's implicit size, follows it when it changes, and is bounded by the
// available geometry of the screen it opens on, where the view scrolls; it cannot be resized
// by hand but for an ordinary window's or dialog's height, which can be made smaller (down to
// shortestWindow) and the view then scrolls. Ordinary windows open centred on the pointer's screen with the title bar inside
// that screen. A view that declares `heightLimit` is told how tall it may be, so it can
// shrink its own list before the window has to scroll.
//
// Each view gets `actions` (this host's ViewActions; its close() closes the window) and the
// properties from `properties`, made again at every build. With `keep` the view is built
// once and kept; otherwise it is dropped after the window closes and built afresh at the next
// show(), so it reads the state anew.
//
// Main thread only.
class WindowHost : public QObject {
    Q_OBJECT

public:
    enum class Kind { TrayPopup, Transient, Window, Dialog };
    static constexpr int closeGuardMs = 300;
    static constexpr int shortestWindow = 200;

    struct View {
        QString type;  // the module's type, e.g. "PanelView"
        QString title; // the window's title
        Kind kind = Kind::Window;
        std::function<QVariantMap()> properties;
        bool keep = false;
    };

    // `engine` makes the views; it outlives this host.
    WindowHost(QQmlEngine& engine, View view, QObject* parent = nullptr);
    ~WindowHost() override;

    Kind kind() const { return view_.kind; }
    // The view's requests; connect to them once, they outlive every build.
    ViewActions& actions() const { return *actions_; }

    // Opens the window (building the view when needed) or brings it forward. A tray popup is
    // anchored on the icon rectangle, else the pointer, else centred.
    void show(std::optional<QRect> icon = std::nullopt,
              std::optional<QPoint> pointer = std::nullopt);
    // Builds the view, if not built yet, without showing it: the next show() only shows.
    void prepare();
    // Closes it, if open. Closing this way does not start the guard.
    void close();
    // Closes it and drops the view at once (before what the view binds to goes).
    void reset();
    bool isShown() const;
    bool wasJustClosed() const;

    // The window and its view while they exist.
    QQuickWindow* window() const { return window_.get(); }
    QQuickItem* content() const { return content_; }

signals:
    // Every opening, before the window shows.
    void aboutToShow();
    // The window was closed, however that happened.
    void closed();
    // A press outside the tray popup closed it (the popup holds the mouse, so a press on the
    // tray icon arrives here and not at the icon).
    void pressedOutside(QPoint globalPosition, Qt::MouseButton button);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build();
    void drop();
    // Sizes the window to the view, bounded by its screen, and places it.
    void fit();
    void place();
    QScreen* targetScreen() const;
    QRect usableArea(QScreen* screen) const;
    void grab(bool on);
    void dismiss(); // a close a click may have caused: deactivation, a press outside
    bool isPopup() const { return view_.kind == Kind::TrayPopup || view_.kind == Kind::Transient; }

    QQmlEngine& engine_;
    View view_;
    std::unique_ptr<ViewActions> actions_;
    std::unique_ptr<QQuickWindow> window_;
    QPointer<QQuickItem> frame_;
    QPointer<QQuickItem> content_;
    std::optional<QRect> icon_;
    std::optional<QPoint> pointer_;
    bool placed_ = false;
    bool wasActive_ = false;
    bool grabbed_ = false;
    QElapsedTimer sinceDismissed_;
};

} // namespace tidbin
