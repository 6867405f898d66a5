#include "app/shell/WindowHost.h"

#include "app/qml/Module.h"
#include "app/qml/ViewActions.h"
#include "app/shell/PopupPlacement.h"
#include "app/shell/Shortcuts.h"

#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPalette>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QTimer>
#include <cmath>

namespace tidbin {

namespace {

// Room for a title bar and borders before the window manager has told us its own.
const QMargins assumedFrame(4, 32, 4, 4);

Qt::WindowFlags flagsFor(WindowHost::Kind kind) {
    switch (kind) {
    case WindowHost::Kind::TrayPopup:
        // Not a Qt::Popup, which Qt leaves out of the accessibility tree: a screen reader must
        // reach the panel. Past the window manager, it is placed and undecorated as a popup is.
        return Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
               Qt::X11BypassWindowManagerHint;
    case WindowHost::Kind::Transient:
        return Qt::Window | Qt::FramelessWindowHint;
    case WindowHost::Kind::Window:
        // Not resizable, so no maximise button either.
        return Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
               Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint;
    case WindowHost::Kind::Dialog:
        return Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
               Qt::WindowCloseButtonHint;
    }
    return Qt::Window;
}

QObject* create(QQmlEngine& engine, const QString& type, const QVariantMap& properties) {
    QQmlComponent component(&engine, qml::viewUrl(type));
    QObject* object = component.createWithInitialProperties(properties);
    if (!object)
        qWarning("The view %s could not be made: %s", qPrintable(type),
                 qPrintable(component.errorString()));
    return object;
}

} // namespace

WindowHost::WindowHost(QQmlEngine& engine, View view, QObject* parent)
    : QObject(parent)
    , engine_(engine)
    , view_(std::move(view))
    , actions_(std::make_unique<ViewActions>()) {
    connect(actions_.get(), &ViewActions::close, this, &WindowHost::close);
    actions_->setShown(false);
}

WindowHost::~WindowHost() {
    // The view goes before the window it sits in, and both before the actions it holds.
    reset();
}

bool WindowHost::isShown() const {
    return window_ && window_->isVisible();
}

bool WindowHost::wasJustClosed() const {
    return sinceDismissed_.isValid() && sinceDismissed_.elapsed() < closeGuardMs;
}

void WindowHost::build() {
    window_ = std::make_unique<QQuickWindow>();
    QQuickWindow* window = window_.get();
    window->setTitle(view_.title);
    window->setFlags(flagsFor(view_.kind));
    window->setColor(QGuiApplication::palette().window().color());
    // The tray popup gives the mouse and keyboard back to itself after a menu took them.
    if (view_.kind == Kind::TrayPopup) window->setProperty("holdsInput", true);

    QVariantMap properties = view_.properties ? view_.properties() : QVariantMap();
    properties.insert(QStringLiteral("actions"), QVariant::fromValue(actions_.get()));
    QQmlEngine& engine = engine_;
    content_ = qobject_cast<QQuickItem*>(create(engine, view_.type, properties));
    frame_ = qobject_cast<QQuickItem*>(
        create(engine, QStringLiteral("ViewFrame"),
               {{QStringLiteral("bordered"), view_.kind == Kind::TrayPopup},
                {QStringLiteral("viewScrollsItself"),
                 content_ && content_->property("scrollsItself").toBool()}}));
    if (!frame_ || !content_) {
        delete content_.data();
        delete frame_.data();
        window_.reset();
        return;
    }
    frame_->setParent(window);
    frame_->setParentItem(window->contentItem());
    content_->setParent(frame_);
    frame_->setProperty("view", QVariant::fromValue(content_.data()));

    // The window follows the view's size, once per turn of the event loop.
    auto* refit = new QTimer(window);
    refit->setSingleShot(true);
    refit->setInterval(0);
    connect(refit, &QTimer::timeout, this, [this] {
        if (!window_) return;
        fit();
        if (view_.kind == Kind::TrayPopup && window_->isVisible()) place();
    });
    const auto later = [refit] { refit->start(); };
    connect(content_, &QQuickItem::implicitWidthChanged, refit, later);
    connect(content_, &QQuickItem::implicitHeightChanged, refit, later);
    connect(window, &QWindow::screenChanged, refit, later);

    window->installEventFilter(this);
    if (isPopup()) {
        connect(window, &QWindow::activeChanged, this, [this] {
            if (!window_) return;
            if (window_->isActive()) {
                wasActive_ = true;
                return;
            }
            // A menu of ours over the popup takes the focus for a while: not a reason to go.
            if (QWindow* focus = QGuiApplication::focusWindow();
                focus && focus != window_.get() && (focus->flags() & Qt::Popup) == Qt::Popup)
                return;
            // A tray popup that holds the mouse and keyboard sees every press outside it; the
            // focus it loses meanwhile is the window manager's bookkeeping (a closing dialog
            // hands the focus on), not the user's doing.
            if (view_.kind == Kind::TrayPopup && grabbed_) return;
            if (wasActive_ && window_->isVisible()) dismiss();
        });
    }
    connect(window, &QWindow::visibleChanged, this, [this, window](bool visible) {
        if (visible) return;
        grab(false);
        actions_->setShown(false);
        emit closed();
        if (view_.keep) return;
        // Dropped once closed, after the close has finished.
        QTimer::singleShot(0, this, [this, window] {
            if (window_.get() == window && !window->isVisible()) drop();
        });
    });
}

void WindowHost::drop() {
    placed_ = false;
    grabbed_ = false;
    delete content_.data();
    delete frame_.data();
    window_.reset();
}

QScreen* WindowHost::targetScreen() const {
    if (window_ && window_->isVisible()) return window_->screen();
    QScreen* screen = nullptr;
    if (icon_) screen = QGuiApplication::screenAt(icon_->center());
    if (!screen && pointer_) screen = QGuiApplication::screenAt(*pointer_);
    if (!screen) screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen) screen = QGuiApplication::primaryScreen();
    return screen;
}

QRect WindowHost::usableArea(QScreen* screen) const {
    if (!screen) return QRect(0, 0, 1 << 16, 1 << 16);
    QRect area = screen->availableGeometry();
    if (isPopup()) return area;
    QMargins frame = window_ ? window_->frameMargins() : QMargins();
    if (frame.isNull()) frame = assumedFrame;
    return area.marginsRemoved(frame);
}

void WindowHost::fit() {
    if (!window_ || !content_) return;
    QScreen* screen = targetScreen();
    QRect area = usableArea(screen);
    // A tray popup never covers its icon: it may be as tall as the room on the side where it
    // opens.
    if (view_.kind == Kind::TrayPopup) {
        std::vector<PopupPlacement::Screen> areas;
        for (QScreen* each : QGuiApplication::screens())
            areas.push_back({each->geometry(), each->availableGeometry()});
        if (!areas.empty())
            area.setHeight(std::min(area.height(),
                                    PopupPlacement::room(icon_, pointer_, areas).height()));
    }
    // A view that can shrink its own list learns how tall it may be.
    if (content_->metaObject()->indexOfProperty("heightLimit") >= 0)
        content_->setProperty("heightLimit", area.height());
    const QSize size(std::min(int(std::ceil(content_->implicitWidth())), area.width()),
                     std::min(int(std::ceil(content_->implicitHeight())), area.height()));
    if (size.isEmpty()) return;
    // A window's height may be made smaller by hand, down to shortestWindow (its view
    // scrolls), never taller than its view; its width and a popup's size are the view's.
    window_->setMinimumSize(
        isPopup() ? size : QSize(size.width(), std::min(size.height(), shortestWindow)));
    window_->setMaximumSize(size);
    window_->resize(size);
    // An open window that grew keeps its title bar and its bottom on the screen.
    if (window_->isVisible() && !isPopup() && placed_) {
        QPoint at = window_->position();
        at.setX(std::clamp(at.x(), area.left(),
                           std::max(area.left(), area.right() + 1 - size.width())));
        at.setY(std::clamp(at.y(), area.top(),
                           std::max(area.top(), area.bottom() + 1 - size.height())));
        if (at != window_->position()) window_->setPosition(at);
    }
}

void WindowHost::place() {
    if (!window_) return;
    switch (view_.kind) {
    case Kind::Transient:
        return; // the compositor places it
    case Kind::TrayPopup: {
        std::vector<PopupPlacement::Screen> areas;
        const QList<QScreen*> screens = QGuiApplication::screens();
        for (QScreen* screen : screens)
            areas.push_back({screen->geometry(), screen->availableGeometry()});
        if (areas.empty()) return;
        PopupPlacement::Result where =
            PopupPlacement::place(icon_, pointer_, areas, window_->size());
        window_->setScreen(screens[where.screen]);
        window_->setPosition(where.topLeft);
        return;
    }
    case Kind::Window:
    case Kind::Dialog: {
        if (placed_) return; // where the user left it
        QScreen* screen = targetScreen();
        if (screen) window_->setScreen(screen);
        const QRect area = usableArea(screen);
        const QSize size = window_->size();
        QPoint at = area.center() - QPoint(size.width() / 2, size.height() / 2);
        at.setX(std::max(at.x(), area.left()));
        at.setY(std::max(at.y(), area.top()));
        window_->setPosition(at);
        placed_ = true;
        return;
    }
    }
}

void WindowHost::show(std::optional<QRect> icon, std::optional<QPoint> pointer) {
    emit aboutToShow();
    actions_->setShown(true);
    if (!window_) build();
    if (!window_) return;
    icon_ = icon;
    pointer_ = pointer;
    fit();
    place();
    wasActive_ = false;
    window_->show();
    window_->raise();
    window_->requestActivate();
    // A popup takes the mouse and keyboard once it is on screen (see Expose below); when it
    // is already there, at once.
    if (view_.kind == Kind::TrayPopup && window_->isExposed()) grab(true);
}

void WindowHost::prepare() {
    if (!window_) build();
}

void WindowHost::close() {
    if (!isShown()) return;
    grab(false);
    // A kept view keeps its window too; the others go with theirs.
    if (view_.keep)
        window_->hide();
    else
        window_->close();
}

void WindowHost::reset() {
    if (window_) window_->removeEventFilter(this);
    drop();
}

void WindowHost::dismiss() {
    if (!isShown()) return;
    close();
    sinceDismissed_.start();
}

void WindowHost::grab(bool on) {
    if (!window_ || grabbed_ == on) return;
    // Held only when both grabs took (another program may hold one).
    const bool keyboard = window_->setKeyboardGrabEnabled(on);
    const bool mouse = window_->setMouseGrabEnabled(on);
    grabbed_ = on && keyboard && mouse;
}

bool WindowHost::eventFilter(QObject* watched, QEvent* event) {
    if (!window_ || watched != window_.get()) return false;
    switch (event->type()) {
    case QEvent::Expose:
        if (view_.kind == Kind::TrayPopup && window_->isExposed() && window_->isVisible())
            grab(true);
        // The window manager's frame is known now: keep the title bar on the screen.
        if (!isPopup() && window_->isExposed()) QTimer::singleShot(0, this, [this] { fit(); });
        break;
    case QEvent::KeyPress: {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier &&
            view_.kind != Kind::Window) {
            close(); // no click involved: the next click on the icon opens it again at once
            return true;
        }
        switch (Shortcuts::of(*key)) {
        case Shortcuts::Action::CloseWindow:
            if (isPopup()) return false;
            close();
            return true;
        case Shortcuts::Action::Quit:
            emit actions_->quit();
            return true;
        case Shortcuts::Action::Settings:
            emit actions_->openSettings();
            return true;
        case Shortcuts::Action::None:
            break;
        }
        break;
    }
    case QEvent::MouseButtonPress: {
        // While the popup holds the mouse, presses anywhere on the screen arrive here.
        auto* press = static_cast<QMouseEvent*>(event);
        if (view_.kind == Kind::TrayPopup &&
            !QRect(QPoint(0, 0), window_->size()).contains(press->position().toPoint())) {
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
