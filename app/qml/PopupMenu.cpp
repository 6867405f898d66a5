/*
 * Turns a list of QML maps into a popup menu and reports the choice by index. openBeside() and
 * openAt() reduce their item to a rectangle in global coordinates; open() closes the old menu and,
 * given a QApplication, builds a new one from items_ and places it. A click and trigger() both end
 * in choose(). The open state changes through setOpen() alone, which hiding the menu reaches
 * through aboutToHide.
 */
#include "app/qml/PopupMenu.h"

#include <QActionGroup>
#include <QApplication>
#include <QJSValue>
#include <QMenu>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QTimer>

namespace tidbin {

namespace {

bool flag(const QVariantMap& entry, const char* key, bool otherwise) {
    const auto found = entry.constFind(QLatin1String(key));
    return found == entry.constEnd() ? otherwise : found->toBool();
}

// Where a menu of `size` goes: against `anchor` (below or above it when `beside`, else off
// its bottom-right corner), inside `screen`, never over the anchor's own pixels.
QPoint placeMenu(const QRect& anchor, QSize size, const QRect& screen, bool beside) {
    QPoint at;
    if (beside) {
        at = {anchor.left(), anchor.bottom() + 1};
        // Flips up only when the menu does not fit below and there is more room above. With screen
        // rows 0 to 1079, an anchor on rows 1000 to 1029 and a menu 200 high, y starts as 1030;
        // the menu would end at 1230, so y becomes 800.
        if (at.y() + size.height() > screen.bottom() + 1 &&
            anchor.top() - screen.top() > screen.bottom() - anchor.bottom())
            at.setY(anchor.top() - size.height());
    } else {
        // A point: the anchor is that one pixel.
        at = anchor.topLeft() + QPoint(1, 1);
        if (at.x() + size.width() > screen.right() + 1) at.setX(anchor.left() - size.width());
        if (at.y() + size.height() > screen.bottom() + 1) at.setY(anchor.top() - size.height());
    }
    // The inner max keeps the upper bound from falling under the lower one, which std::clamp
    // requires. A menu wider than the screen starts at the screen's left edge.
    at.setX(std::clamp(at.x(), screen.left(),
                       std::max(screen.left(), screen.right() + 1 - size.width())));
    at.setY(std::max(at.y(), screen.top()));
    return at;
}

} // namespace

PopupMenu::PopupMenu(QObject* parent)
    : QObject(parent) {}

PopupMenu::~PopupMenu() = default;

void PopupMenu::setItems(const QVariantList& items) {
    if (items == items_) return;
    items_ = items;
    emit itemsChanged();
}

void PopupMenu::openBeside(QQuickItem* item) {
    if (!item) return;
    const QPointF topLeft = item->mapToGlobal(QPointF(0, 0));
    const QRect anchor(topLeft.toPoint(), QSize(qRound(item->width()), qRound(item->height())));
    open(item, anchor, true);
}

void PopupMenu::openAt(QQuickItem* item, qreal x, qreal y) {
    if (!item) return;
    open(item, QRect(item->mapToGlobal(QPointF(x, y)).toPoint(), QSize(1, 1)), false);
}

void PopupMenu::open(QQuickItem* item, const QRect& anchor, bool beside) {
    // Must come before window_ changes: hiding the old menu runs its aboutToHide handler, which
    // copies the window that menu opened over.
    close();
    window_ = item->window();
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
        setOpen(true);
        return;
    }
    build();
    // The menu is the context of this connection, so replacing the menu also drops it and
    // reopening does not pile up handlers.
    if (window_) {
        // The menu goes with the window it opened over.
        connect(window_, &QWindow::visibleChanged, menu_.get(), [this](bool visible) {
            if (!visible) close();
        });
    }
    QScreen* screen = window_ ? window_->screen() : QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect(anchor.topLeft(), QSize(1, 1));
    menu_->ensurePolished();
    menu_->popup(placeMenu(anchor, menu_->sizeHint(), area, beside));
    setOpen(true);
}

void PopupMenu::build() {
    menu_ = std::make_unique<QMenu>();
    QMenu* menu = menu_.get();
    // A press outside closes the menu and goes no further: it must not also tick a row.
    menu->setAttribute(Qt::WA_NoMouseReplay);
    // Exclusive entries share one group until a separator or section ends it, so two separate
    // radio choices need one of those between them.
    QActionGroup* group = nullptr;
    for (int index = 0; index < items_.size(); ++index) {
        const QVariantMap entry = items_[index].toMap();
        if (flag(entry, "separator", false)) {
            menu->addSeparator();
            group = nullptr;
            continue;
        }
        if (entry.contains(QStringLiteral("section"))) {
            menu->addSection(entry.value(QStringLiteral("section")).toString());
            group = nullptr;
            continue;
        }
        QAction* action = menu->addAction(entry.value(QStringLiteral("text")).toString());
        action->setEnabled(flag(entry, "enabled", true));
        if (entry.contains(QStringLiteral("checked"))) {
            action->setCheckable(true);
            action->setChecked(flag(entry, "checked", false));
            if (flag(entry, "exclusive", false)) {
                if (!group) {
                    group = new QActionGroup(menu);
                    group->setExclusive(true);
                }
                group->addAction(action);
            }
        }
        // The index is the position in items_, with separators and sections counted: after a
        // section, the first item reports 1, not 0.
        connect(action, &QAction::triggered, this, [this, index] { choose(index); });
    }
    connect(menu, &QMenu::aboutToHide, this, [this] {
        setOpen(false);
        // Give the mouse and keyboard back to a window that held them before the menu did.
        QPointer<QWindow> window = window_;
        // Waits for the event loop, so that the grabs are asked for once the menu has let go of
        // its own. The QPointer covers a window deleted meanwhile.
        QTimer::singleShot(0, this, [window] {
            if (!window || !window->isVisible() || !window->property("holdsInput").toBool()) return;
            window->requestActivate();
            window->setKeyboardGrabEnabled(true);
            window->setMouseGrabEnabled(true);
        });
    });
}

void PopupMenu::close() {
    if (menu_ && menu_->isVisible()) menu_->hide();
    // Needed when no QMenu was built; after a hide(), aboutToHide has already cleared the state
    // and this call changes nothing.
    setOpen(false);
}

void PopupMenu::trigger(int index) {
    if (index < 0 || index >= items_.size()) return;
    const QVariantMap entry = items_[index].toMap();
    if (flag(entry, "separator", false) || entry.contains(QStringLiteral("section")) ||
        !flag(entry, "enabled", true))
        return;
    close();
    choose(index);
}

void PopupMenu::choose(int index) {
    // The entry's own action first; the copy keeps it alive should it change the items.
    QJSValue action = items_.value(index).toMap().value(QStringLiteral("action")).value<QJSValue>();
    if (action.isCallable()) action.call();
    emit triggered(index);
}

void PopupMenu::setOpen(bool open) {
    if (open == isOpen_) return;
    isOpen_ = open;
    emit isOpenChanged();
}

} // namespace tidbin
