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
class PanelPopup;
class PanelWindow;
class Preferences;
class Updater;
class ViewWindow;

// Wires the application together: owns the preferences, the updater, the store, the tray
// icon and its menu, the panel (a popup under the icon, or a window when there is no tray)
// and the Settings and Welcome windows, and carries the actions that the menu, the panel
// and the windows trigger. Main thread only; one per process.
class AppController : public QObject {
    Q_OBJECT

public:
    explicit AppController(QObject* parent = nullptr);
    ~AppController() override;

    // Puts the icon in the tray (or, without a tray, the panel in a window) and, on the very
    // first launch, records "hasSeenWelcome" and shows Welcome.
    void start();
    // Another start of the application: opens the panel.
    void reopen();

private slots:
    // The views' own signals.
    void addFolderFromSettings();
    void chooseFolderFromWelcome();
    void closeWelcome();

private:
    // The panel, made with the store on first use.
    PanelPopup& panel();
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

    std::unique_ptr<Preferences> prefs_;
    std::unique_ptr<Updater> updater_;
    std::unique_ptr<LaunchAtLogin> login_;
    std::unique_ptr<DesktopActions> desktop_;
    std::unique_ptr<QQmlEngine> engine_;
    std::unique_ptr<CleanupStore> store_;
    std::unique_ptr<PanelWindow> panelWindow_;
    std::unique_ptr<PanelPopup> panel_;
    std::unique_ptr<ViewWindow> settings_;
    std::unique_ptr<ViewWindow> welcome_;
    std::unique_ptr<FolderChooser> chooser_;
    std::unique_ptr<QMenu> menu_;
    std::unique_ptr<QSystemTrayIcon> tray_;
    // Where the last tray click happened, for opening the panel there again.
    std::optional<QPoint> lastPointer_;
};

} // namespace tidbin
