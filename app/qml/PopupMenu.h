#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <memory>

class QMenu;
class QWindow;

namespace tidbin {

// A menu of the views as a real popup window (a QMenu), so that it is never cut by the
// window it opens over, however small that is. Declared in QML with its items as data:
//
//   PopupMenu {
//       items: [{ section: qsTr("Sort By") },
//               { text: qsTr("Name"), checked: true, exclusive: true },
//               { separator: true },
//               { text: qsTr("Select None"), enabled: false, action: () => store.selectNone() }]
//   }
//
// Item keys: `text`, `action` (a function called when the item is chosen), `enabled`
// (default true), `checked` (present: a checkable item),
// `exclusive` (checkable items of one choice drawn as radio items), `separator`, `section`
// (a heading that is no item). The menu opens beside an item (below it, or above when the
// screen has no room below) or at a point (just off it), never with an entry under the
// pointer, so the click that opened it cannot choose. It closes on a choice, on Escape, on a
// press outside (which does nothing else), and when its window hides.
//
// A window that holds the mouse and keyboard (the tray popup) says so with the dynamic
// property `holdsInput`; a menu closing over it hands them back.
//
// Without a QApplication (no widgets) nothing shows: `isOpen` and trigger() still work, so
// tests can drive the menu. Main thread only.
class PopupMenu : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariantList items READ items WRITE setItems NOTIFY itemsChanged)
    Q_PROPERTY(bool isOpen READ isOpen NOTIFY isOpenChanged)

public:
    explicit PopupMenu(QObject* parent = nullptr);
    ~PopupMenu() override;

    QVariantList items() const { return items_; }
    void setItems(const QVariantList& items);
    bool isOpen() const { return isOpen_; }

    // Opens below `item`, or above it when the screen has no room below; left edges aligned.
    Q_INVOKABLE void openBeside(QQuickItem* item);
    // Opens just right of and below (x, y) in `item`'s coordinates, flipping where the
    // screen has no room.
    Q_INVOKABLE void openAt(QQuickItem* item, qreal x, qreal y);
    Q_INVOKABLE void close();
    // Chooses entry `index` as a click would (closing the menu); nothing for a section,
    // a separator or a disabled entry.
    Q_INVOKABLE void trigger(int index);

signals:
    void itemsChanged();
    void isOpenChanged();
    // Entry `index` was chosen, after its action ran.
    void triggered(int index);

private:
    void open(QQuickItem* item, const QRect& anchor, bool beside);
    void choose(int index);
    void build();
    void setOpen(bool open);

    QVariantList items_;
    bool isOpen_ = false;
    std::unique_ptr<QMenu> menu_;
    QPointer<QWindow> window_;
};

} // namespace tidbin
