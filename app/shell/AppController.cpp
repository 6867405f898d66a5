#include "app/shell/AppController.h"

#include "app/qml/Module.h"
#include "app/shell/FolderChooser.h"
#include "app/shell/PanelPopup.h"
#include "app/shell/PanelWindow.h"
#include "app/shell/ViewWindow.h"
#include "app/store/CleanupStore.h"
#include "app/store/Preferences.h"
#include "app/system/DesktopActions.h"
#include "app/system/LaunchAtLogin.h"
#include "app/system/Updater.h"

#include <QApplication>
#include <QCursor>
#include <QMenu>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTimer>
#include <QUrl>

namespace tidbin {
namespace {

QString versionText() {
    return QStringLiteral(TIDBIN_VERSION " (" TIDBIN_BUILD_NUMBER ")");
}

// The panel is a popup under the icon where the desktop lets a window place itself (X11);
// on Wayland the compositor places an ordinary window; without a tray it is the main window.
PanelPopup::Mode panelMode() {
    if (!QSystemTrayIcon::isSystemTrayAvailable()) return PanelPopup::Mode::Window;
    if (QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        return PanelPopup::Mode::Transient;
    return PanelPopup::Mode::Popup;
}

} // namespace

AppController::AppController(QObject* parent)
    : QObject(parent)
    , prefs_(std::make_unique<Preferences>())
    , updater_(std::make_unique<Updater>(&makeUpdateController))
    , login_(std::make_unique<LaunchAtLogin>())
    , desktop_(std::make_unique<DesktopActions>())
    , engine_(std::make_unique<QQmlEngine>())
    , chooser_(std::make_unique<FolderChooser>()) {
    connect(updater_.get(), &Updater::hasPendingUpdateChanged, this, [this] {
        updateIcon();
        rebuildMenu();
    });
    connect(updater_.get(), &Updater::pendingVersionChanged, this, &AppController::rebuildMenu);
    connect(updater_->controller(), &UpdateController::canCheckForUpdatesChanged, this,
            &AppController::rebuildMenu);

    settings_ = std::make_unique<ViewWindow>(
        *engine_, QStringLiteral("SettingsView"), tr("Tidbin Settings"), [this] {
            return QVariantMap{
                {QStringLiteral("prefs"), QVariant::fromValue(prefs_.get())},
                {QStringLiteral("updater"), QVariant::fromValue(updater_.get())},
                {QStringLiteral("loginItem"), QVariant::fromValue(login_.get())},
                {QStringLiteral("version"), versionText()},
                {QStringLiteral("updateHost"), QUrl(QStringLiteral(TIDBIN_UPDATE_FEED_URL)).host()},
            };
        });
    connect(settings_.get(), &ViewWindow::built, this, [this](QQuickItem* root) {
        connect(root, SIGNAL(addFolder()), this, SLOT(addFolderFromSettings()));
    });

    welcome_ = std::make_unique<ViewWindow>(
        *engine_, QStringLiteral("WelcomeView"), tr("Welcome to Tidbin"),
        [this] {
            return QVariantMap{
                {QStringLiteral("loginItem"), QVariant::fromValue(login_.get())},
                {QStringLiteral("launchAtLogin"), login_->isRegistered()},
            };
        },
        QSize(600, 600));
    connect(welcome_.get(), &ViewWindow::built, this, [this](QQuickItem* root) {
        connect(root, SIGNAL(chooseFolder()), this, SLOT(chooseFolderFromWelcome()));
        connect(root, SIGNAL(done()), this, SLOT(closeWelcome()));
    });
    for (ViewWindow* window : {settings_.get(), welcome_.get()}) {
        connect(window, &ViewWindow::quitRequested, this, &AppController::quit);
        connect(window, &ViewWindow::settingsRequested, this, &AppController::openSettings);
    }
}

AppController::~AppController() {
    // Windows first: their views refer to the objects below.
    settings_.reset();
    welcome_.reset();
    panel_.reset();
    panelWindow_.reset();
}

void AppController::start() {
    // The icon first, so that it is there as soon as the event loop runs; the panel, and with
    // it the store, right after.
    setUpTray();
    QTimer::singleShot(0, this, [this] {
        if (panel().mode() == PanelPopup::Mode::Window) showPanel();
    });

    if (!prefs_->hasSeenWelcome()) {
        prefs_->setHasSeenWelcome(true);
        openWelcome();
    }
}

PanelPopup& AppController::panel() {
    if (panel_) return *panel_;
    store_ = std::make_unique<CleanupStore>(*prefs_);
    panelWindow_ = std::make_unique<PanelWindow>(*engine_, *store_, *desktop_);
    panel_ = std::make_unique<PanelPopup>(*panelWindow_->view(), panelMode(),
                                          [this] { store_->panelOpened(); });
    connect(panelWindow_.get(), &PanelWindow::chooseFolderRequested, this,
            [this] { chooseFolders(true); });
    connect(panelWindow_.get(), &PanelWindow::settingsRequested, this, [this] {
        closePopup();
        openSettings();
    });
    connect(panelWindow_.get(), &PanelWindow::quitRequested, this, &AppController::quit);
    connect(panel_.get(), &PanelPopup::quitRequested, this, &AppController::quit);
    connect(panel_.get(), &PanelPopup::settingsRequested, this, &AppController::openSettings);
    // A right click on the icon while the popup holds the mouse: the menu, as the icon would.
    connect(panel_.get(), &PanelPopup::pressedOutside, this,
            [this](QPoint position, Qt::MouseButton button) {
                if (button == Qt::RightButton && tray_ && tray_->geometry().contains(position))
                    menu_->popup(position);
            });
    return *panel_;
}

void AppController::closePopup() {
    if (panel_ && panel_->mode() != PanelPopup::Mode::Window) panel_->close();
}

void AppController::reopen() {
    showPanel();
}

void AppController::setUpTray() {
    menu_ = std::make_unique<QMenu>();
    tray_ = std::make_unique<QSystemTrayIcon>();
    tray_->setToolTip(tr("Tidbin — clean up node_modules"));
    tray_->setContextMenu(menu_.get());
    connect(tray_.get(), &QSystemTrayIcon::activated, this, &AppController::trayActivated);
    updateIcon();
    rebuildMenu();
    tray_->show();
}

void AppController::updateIcon() {
    if (!tray_) return;
    static const QIcon plain(QStringLiteral(":/tidbin/tray.svg"));
    static const QIcon badged(QStringLiteral(":/tidbin/tray-badged.svg"));
    tray_->setIcon(updater_->hasPendingUpdate() ? badged : plain);
}

void AppController::rebuildMenu() {
    if (!menu_) return;
    menu_->clear();
    menu_->addAction(tr("Open Tidbin"), this, &AppController::showPanel);
    menu_->addSeparator();
    if (updater_->hasPendingUpdate()) {
        QString title = updater_->pendingVersion()
                            ? tr("Update to Tidbin %1…").arg(*updater_->pendingVersion())
                            : tr("Update Available…");
        menu_->addAction(title, this, &AppController::checkForUpdates);
        menu_->addSeparator();
    }
    menu_->addAction(tr("Add Folder…"), this, [this] { chooseFolders(true); });
    menu_->addAction(tr("Welcome Guide…"), this, &AppController::openWelcome);
    QAction* check =
        menu_->addAction(tr("Check for Updates…"), this, &AppController::checkForUpdates);
    check->setEnabled(updater_->controller()->canCheckForUpdates());
    QAction* settings = menu_->addAction(tr("Settings…"), this, &AppController::openSettings);
    settings->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    menu_->addSeparator();
    QAction* quit = menu_->addAction(tr("Quit Tidbin"), this, &AppController::quit);
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
}

void AppController::trayActivated(QSystemTrayIcon::ActivationReason reason) {
    switch (reason) {
    case QSystemTrayIcon::Trigger:
        lastPointer_ = QCursor::pos();
        if (panel().isShown() && panel().mode() != PanelPopup::Mode::Window)
            panel().close();
        else if (!panel().wasJustClosed())
            showPanel();
        break;
    case QSystemTrayIcon::Context:
        // The menu shows itself; the panel goes first.
        closePopup();
        break;
    default:
        break;
    }
}

void AppController::showPanel() {
    std::optional<QRect> icon;
    if (tray_ && tray_->isVisible() && tray_->geometry().isValid()) icon = tray_->geometry();
    panel().show(icon, lastPointer_);
}

void AppController::chooseFolders(bool reopenPanel) {
    closePopup();
    chooser_->choose([this, reopenPanel](const std::vector<std::string>& paths) {
        prefs_->addFolders(paths);
        if (reopenPanel) QTimer::singleShot(0, this, &AppController::showPanel);
    });
}

void AppController::addFolderFromSettings() {
    chooseFolders(false);
}

void AppController::chooseFolderFromWelcome() {
    welcome_->close();
    chooseFolders(true);
}

void AppController::closeWelcome() {
    welcome_->close();
}

void AppController::openSettings() {
    settings_->show();
}

void AppController::openWelcome() {
    welcome_->show();
}

void AppController::checkForUpdates() {
    updater_->checkForUpdates();
}

void AppController::quit() {
    QApplication::quit();
}

} // namespace tidbin
