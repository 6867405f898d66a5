#pragma once

#include <QObject>
#include <QPoint>
#include <QRect>
#include <QSystemTrayIcon>
#include <memory>
#include <optional>

class QMenu;
class QQmlEngine;

namespace tidbin {

class CleanupStore;
class DesktopActions;
class FolderChooser;
class LaunchAtLogin;
class Preferences;
class Updater;
class ViewActions;
class WindowHost;

// Wires the application together: owns the preferences, the updater, the store, the tray
// icon and its menu, and the window hosts of the panel (a popup under the icon, or a window
// when there is no tray), Settings, Welcome and the update window, all on one QML engine;
// carries out what the menu and the views' actions ask for. Main thread only; one per
// process.
class AppController : public QObject {
    Q_OBJECT

public:
    // `tray` is the program's icon, already shown (the launcher's; see AppModule.h): this
    // controller gives it its menu, tooltip and image and follows its clicks.
    explicit AppController(QSystemTrayIcon& tray, QObject* parent = nullptr);
    ~AppController() override;

    // Takes over the icon (or, without a tray, puts the panel in a window), on the very first
    // launch records that Welcome was seen and shows it, and builds the panel ahead of the
    // first click. Call once the icon has been drawn: all of this takes a while.
    void start();
    // Another start of the application: opens the panel.
    void reopen();

private:
    // The one engine of every view, made on first use and made again when a closed popup is
    // rebuilt while no other view is open.
    QQmlEngine& engine();
    // Lets go of what the last drawing or window kept that would wake the application later.
    void settle();
    // settle() once `host`'s window has closed.
    void settleWhenClosed(WindowHost& host);
    // The panel's host, made with the store on first use.
    WindowHost& panel();
    // Builds the closed popup again, hidden, with an engine of its own when no other view
    // uses the engine (see the definition).
    void rebuildPanel();
    // Connects what every view may ask for.
    void connectActions(ViewActions& actions);
    // Closes the panel when it is a popup (a panel in a window stays).
    void closePopup();
    void setUpTray();
    void rebuildMenu();
    void updateIcon();
    void trayActivated(QSystemTrayIcon::ActivationReason reason);
    void showPanel();
    void chooseFolders(bool reopenPanel);
    void openSettings();
    void openWelcome();
    void checkForUpdates();
    void quit();

    std::unique_ptr<QQmlEngine> engine_;
    std::unique_ptr<Preferences> prefs_;
    std::unique_ptr<WindowHost> updateWindow_;
    std::unique_ptr<Updater> updater_;
    std::unique_ptr<LaunchAtLogin> login_;
    std::unique_ptr<DesktopActions> desktop_;
    std::unique_ptr<CleanupStore> store_;
    std::unique_ptr<WindowHost> panel_;
    std::unique_ptr<WindowHost> settings_;
    std::unique_ptr<WindowHost> welcome_;
    std::unique_ptr<FolderChooser> chooser_;
    std::unique_ptr<QMenu> menu_;
    QSystemTrayIcon* tray_;
    bool iconBadged_ = false;
    // Where the last tray click happened, for opening the panel there again.
    std::optional<QPoint> lastPointer_;
};

} // namespace tidbin
