#pragma once

#include <QObject>
#include <QPoint>
#include <QRect>
#include <QSystemTrayIcon>
#include <functional>
#include <memory>
#include <optional>

class QMenu;
class QQmlEngine;

namespace tidbin {

class UpdateController;
class UpdateUserDriverDelegate;
namespace update {
class UpdateWindowHost;
}

class CleanupStore;
class DesktopActions;
class FolderChooser;
class LaunchAtLogin;
class Preferences;
class Updater;
class ViewActions;
class WindowHost;

// Wires the application together: owns the preferences, the updater, the store, the tray
// icon and its menu, the one QML engine, and the window hosts of the panel (a popup under the
// icon, or a window when there is no tray), Settings, Welcome and the update window; carries
// out what the menu and the views' actions ask for. Main thread only; one per process.
//
// Call order: construct (the icon and its menu exist, nothing shown), showIcon(), then start()
// once the icon is drawn. A click or a reopen() before start() builds the panel there and then.
class AppController : public QObject {
    Q_OBJECT

public:
    // Makes the update framework, given its delegate, its window and its parent; by default
    // the one the build links (makeUpdateController).
    using MakeUpdates = std::function<std::unique_ptr<UpdateController>(
        UpdateUserDriverDelegate&, std::unique_ptr<update::UpdateWindowHost>, QObject*)>;

    explicit AppController(MakeUpdates makeUpdates = {}, QObject* parent = nullptr);
    ~AppController() override;

    // Puts the icon in the tray, its menu already set.
    void showIcon();
    // On the very first launch records that Welcome was seen and shows it; without a tray
    // puts the panel in a window; builds the panel ahead of the first click. Call once the
    // icon has been drawn: all of this takes a while.
    void start();
    // Another start of the application: opens the panel.
    void reopen();

private:
    // Lets go of what the last drawing or window kept that would wake the application later.
    void settle();
    // settle() once `host`'s window has closed.
    void settleWhenClosed(WindowHost& host);
    // The panel's host, made with the store on first use.
    WindowHost& panel();
    // Connects what every view may ask for.
    void connectActions(ViewActions& actions);
    // Closes the panel when it is a popup (a panel in a window stays).
    void closePopup();
    void rebuildMenu();
    void updateIcon();
    // "Tidbin — 2.3 GB in 21 folders": what could be freed, once the store knows.
    void updateToolTip();
    void trayActivated(QSystemTrayIcon::ActivationReason reason);
    void showPanel();
    void chooseFolders(bool reopenPanel);
    void openSettings();
    void openWelcome();
    void checkForUpdates();
    void quit();

    // Declared first, gone last: every view below is made by it.
    std::unique_ptr<QQmlEngine> engine_;
    std::unique_ptr<Preferences> prefs_;
    std::unique_ptr<LaunchAtLogin> login_;
    std::unique_ptr<DesktopActions> desktop_;
    std::unique_ptr<QMenu> menu_;
    // A child of this controller, so that it can be found (findChild) like its windows.
    QSystemTrayIcon* tray_;
    std::unique_ptr<Updater> updater_;
    std::unique_ptr<CleanupStore> store_;
    std::unique_ptr<WindowHost> panel_;
    std::unique_ptr<WindowHost> settings_;
    std::unique_ptr<WindowHost> welcome_;
    std::unique_ptr<FolderChooser> chooser_;
    bool iconBadged_ = false;
    // Where the last tray click happened, for opening the panel there again.
    std::optional<QPoint> lastPointer_;
};

} // namespace tidbin
