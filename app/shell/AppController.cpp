// The tray application's wiring. A start goes: the constructor makes the engine (empty), the
// updater, the window hosts, the icon and its menu; main() shows the icon; start() follows
// once the icon is drawn and builds the hidden panel, so that a click only shows it. Every
// view comes from the one engine, kept for the life of the process: a closed popup stays
// built, its rows dropped (the list's model is unset while it is hidden), and settle() hands
// back what its drawing took. Closing the application goes in the opposite order, with the
// updater's signals cut first (see the destructor).
#include "app/shell/AppController.h"

#include "app/qml/Module.h"
#include "app/qml/ViewActions.h"
#include "app/shell/FolderChooser.h"
#include "app/shell/UpdateWindow.h"
#include "app/shell/WindowHost.h"
#include "app/store/CleanupStore.h"
#include "app/store/Format.h"
#include "app/store/Preferences.h"
#include "app/system/DesktopActions.h"
#include "app/system/LaunchAtLogin.h"
#include "app/system/Updater.h"

#include <QApplication>
#include <QCursor>
#include <QMenu>
#include <QPixmapCache>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QTimer>
#include <QUrl>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace tidbin {
namespace {

QString versionText() {
    return QStringLiteral(TIDBIN_VERSION " (" TIDBIN_BUILD_NUMBER ")");
}

// The panel is a popup under the icon where the desktop lets a window place itself (X11);
// on Wayland the compositor places an ordinary window; without a tray it is the main window.
WindowHost::Kind panelKind() {
    if (!QSystemTrayIcon::isSystemTrayAvailable()) return WindowHost::Kind::Window;
    if (QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        return WindowHost::Kind::Transient;
    return WindowHost::Kind::TrayPopup;
}

} // namespace

AppController::AppController(MakeUpdates makeUpdates, QObject* parent)
    : QObject(parent)
    , engine_(std::make_unique<QQmlEngine>())
    , prefs_(std::make_unique<Preferences>())
    , login_(std::make_unique<LaunchAtLogin>())
    , desktop_(std::make_unique<DesktopActions>())
    , menu_(std::make_unique<QMenu>())
    , tray_(new QSystemTrayIcon(this))
    , chooser_(std::make_unique<FolderChooser>()) {
    qml::addImportPath(*engine_);
    if (!makeUpdates) makeUpdates = &makeUpdateController;
    updater_ = std::make_unique<Updater>(
        [this, &makeUpdates](UpdateUserDriverDelegate& delegate, QObject* parent) {
            auto window = std::make_unique<UpdateWindow>(*engine_);
            connectActions(window->host().actions());
            return makeUpdates(delegate, std::move(window), parent);
        });
    connect(updater_.get(), &Updater::hasPendingUpdateChanged, this, [this] {
        updateIcon();
        rebuildMenu();
    });
    connect(updater_.get(), &Updater::pendingVersionChanged, this, &AppController::rebuildMenu);
    connect(updater_->controller(), &UpdateController::canCheckForUpdatesChanged, this,
            &AppController::rebuildMenu);
    // The update window is about to show: the popup would stand in front of it.
    connect(updater_.get(), &Updater::activationRequested, this, &AppController::closePopup);

    settings_ = std::make_unique<WindowHost>(
        *engine_,
        WindowHost::View{QStringLiteral("SettingsView"), tr("Tidbin Settings"),
                         WindowHost::Kind::Window, [this] {
                             return QVariantMap{
                                 {QStringLiteral("prefs"), QVariant::fromValue(prefs_.get())},
                                 {QStringLiteral("updater"), QVariant::fromValue(updater_.get())},
                                 {QStringLiteral("loginItem"), QVariant::fromValue(login_.get())},
                                 {QStringLiteral("version"), versionText()},
                                 {QStringLiteral("updateHost"),
                                  QUrl(QStringLiteral(TIDBIN_UPDATE_FEED_URL)).host()},
                             };
                         }});
    welcome_ = std::make_unique<WindowHost>(
        *engine_,
        WindowHost::View{QStringLiteral("WelcomeView"), tr("Welcome to Tidbin"),
                         WindowHost::Kind::Window, [this] {
                             return QVariantMap{
                                 {QStringLiteral("loginItem"), QVariant::fromValue(login_.get())},
                             };
                         }});
    connectActions(settings_->actions());
    connectActions(welcome_->actions());
    settleWhenClosed(*settings_);
    settleWhenClosed(*welcome_);
    // Welcome's own "Choose Folder…": Welcome goes, the dialog comes.
    connect(&welcome_->actions(), &ViewActions::chooseFolder, welcome_.get(), &WindowHost::close);

    connect(menu_.get(), &QMenu::aboutToHide, this,
            [this] { QTimer::singleShot(0, this, &AppController::settle); });
    updateToolTip();
    tray_->setIcon(QIcon(QStringLiteral(":/tidbin/tray.svg")));
    updateIcon();
    rebuildMenu();
    tray_->setContextMenu(menu_.get());
    connect(tray_, &QSystemTrayIcon::activated, this, &AppController::trayActivated);
}

AppController::~AppController() {
    // Nothing that goes below may rebuild the menu or touch the icon: the update window, for
    // one, ends its session as it closes, and the updater says so.
    updater_->disconnect(this);
    updater_->controller()->disconnect(this);
    tray_->hide();
    tray_->setContextMenu(nullptr);
    // Windows first, then what their views refer to, then the engine that made them.
    settings_.reset();
    welcome_.reset();
    panel_.reset();
    store_.reset();
    updater_.reset();
}

void AppController::showIcon() {
    tray_->show();
}

void AppController::connectActions(ViewActions& actions) {
    connect(&actions, &ViewActions::chooseFolder, this, [this] { chooseFolders(true); });
    connect(&actions, &ViewActions::addFolder, this, [this] { chooseFolders(false); });
    connect(&actions, &ViewActions::openSettings, this, [this] {
        closePopup();
        openSettings();
    });
    connect(&actions, &ViewActions::checkForUpdates, this, &AppController::checkForUpdates);
    connect(&actions, &ViewActions::quit, this, &AppController::quit);
}

void AppController::start() {
    // The store restores its saved state; without a tray the panel is the window.
    if (panel().kind() == WindowHost::Kind::Window) showPanel();
    if (!prefs_->hasSeenWelcome()) {
        prefs_->setHasSeenWelcome(true);
        openWelcome();
    }
    // The panel is built now, while nobody waits, so that a click on the icon only shows it.
    QTimer::singleShot(0, this, [this] {
        panel().prepare();
        settle();
    });
}

void AppController::settle() {
    // Qt's pixmap cache, through which the icon and the menu are drawn, looks for unused
    // entries half a minute after an insertion and then every ten seconds while any is left:
    // wake-ups of a program that has nothing to do. Drawing them again costs next to nothing.
    QPixmapCache::clear();
    // What the closed views let go of (a panel's rows) goes now, not at some later turn.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The script objects of views that were dropped, and the types no view uses any more.
    engine_->collectGarbage();
    engine_->trimComponentCache();
#ifdef __GLIBC__
    // What the last opening and scan freed goes back to the system: glibc keeps freed
    // memory in its heaps, the measuring threads' ones included, until asked.
    malloc_trim(0);
#endif
}

void AppController::settleWhenClosed(WindowHost& host) {
    connect(&host, &WindowHost::closed, this,
            [this] { QTimer::singleShot(0, this, &AppController::settle); });
}

WindowHost& AppController::panel() {
    if (panel_) return *panel_;
    store_ = std::make_unique<CleanupStore>(*prefs_);
    panel_ = std::make_unique<WindowHost>(
        *engine_,
        WindowHost::View{QStringLiteral("PanelView"), QStringLiteral("Tidbin"), panelKind(),
                         [this] {
                             return QVariantMap{
                                 {QStringLiteral("store"), QVariant::fromValue(store_.get())},
                                 {QStringLiteral("desktop"), QVariant::fromValue(desktop_.get())},
                             };
                         },
                         true});
    connectActions(panel_->actions());
    if (panel_->kind() == WindowHost::Kind::Window) {
        // Without a tray the panel is the application's window: closing it quits.
        settleWhenClosed(*panel_);
        connect(panel_.get(), &WindowHost::closed, this, &AppController::quit);
    } else {
        // A closed popup is kept, hidden, without its rows: the next click only shows it.
        settleWhenClosed(*panel_);
    }
    connect(panel_.get(), &WindowHost::aboutToShow, store_.get(), &CleanupStore::panelOpened);
    for (auto changed : {&CleanupStore::totalSizeChanged, &CleanupStore::projectCountChanged,
                         &CleanupStore::onlyNodeKindChanged})
        connect(store_.get(), changed, this, &AppController::updateToolTip);
    updateToolTip();
    // A scan that ends after the panel closed leaves its memory to settle() too.
    connect(store_.get(), &CleanupStore::scanFinished, this, [this] {
        if (!panel_->isShown()) QTimer::singleShot(0, this, &AppController::settle);
    });
    // A right click on the icon while the popup holds the mouse: the menu, as the icon would.
    connect(panel_.get(), &WindowHost::pressedOutside, this,
            [this](QPoint position, Qt::MouseButton button) {
                if (button == Qt::RightButton && tray_->geometry().contains(position))
                    menu_->popup(position);
            });
    return *panel_;
}

void AppController::closePopup() {
    if (panel_ && panel_->kind() != WindowHost::Kind::Window) panel_->close();
}

void AppController::reopen() {
    showPanel();
}

void AppController::updateIcon() {
    // The icon starts plain; drawing it again for nothing would only cost a repaint.
    if (updater_->hasPendingUpdate() == iconBadged_) return;
    iconBadged_ = updater_->hasPendingUpdate();
    tray_->setIcon(QIcon(iconBadged_ ? QStringLiteral(":/tidbin/tray-badged.svg")
                                     : QStringLiteral(":/tidbin/tray.svg")));
}

void AppController::updateToolTip() {
    QString text = QStringLiteral("Tidbin");
    if (store_ && store_->projectCount() > 0)
        text += QStringLiteral(" — %1 %2")
                    .arg(Format::byteCount(store_->totalSize()),
                         Format::countText(store_->projectCount(), store_->onlyNodeKind()));
    if (text != tray_->toolTip()) tray_->setToolTip(text);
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
    // A build that can never check says so under the item, in one line.
    if (!updater_->controller()->unavailableReason().isEmpty()) {
        QAction* why = menu_->addAction(tr("This build can’t check for updates"));
        why->setEnabled(false);
        check->setToolTip(updater_->controller()->unavailableReason());
    }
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
        if (panel().isShown() && panel().kind() != WindowHost::Kind::Window)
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
    if (tray_->isVisible() && tray_->geometry().isValid()) icon = tray_->geometry();
    panel().show(icon, lastPointer_);
}

void AppController::chooseFolders(bool reopenPanel) {
    closePopup();
    chooser_->choose([this, reopenPanel](const std::vector<std::string>& paths) {
        prefs_->addFolders(paths);
        if (reopenPanel) QTimer::singleShot(0, this, &AppController::showPanel);
    });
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
