/*
 * Checks where the tray popup goes for a given icon rectangle, pointer position, set of screens
 * and popup size. It is pure geometry on made-up screens, so it needs no display. The first table
 * gives the exact screen and corner for each case and then checks two general rules: the popup
 * lies in the free area if it fits the room, and it doesn't cover the icon. The second table takes
 * the room itself as the expected value and tries popups above, at and below its height.
 */
#include "app/shell/PopupPlacement.h"

#include <QTest>

using namespace tidbin;
using PopupPlacement::Screen;

// QTest keeps table columns as meta-types, so the types used by addColumn() and QFETCH are
// declared here, outside any namespace as the macro requires.
Q_DECLARE_METATYPE(std::optional<QRect>)
Q_DECLARE_METATYPE(std::optional<QPoint>)
Q_DECLARE_METATYPE(std::vector<Screen>)
Q_DECLARE_METATYPE(Screen)

namespace {

const QRect fullHd(0, 0, 1920, 1080);
const QSize panel(380, 500);

} // namespace

class PopupPlacementTest : public QObject {
    Q_OBJECT

private slots:
    void place_data() {
        QTest::addColumn<std::optional<QRect>>("icon");
        QTest::addColumn<std::optional<QPoint>>("pointer");
        QTest::addColumn<std::vector<Screen>>("screens");
        QTest::addColumn<QSize>("popup");
        QTest::addColumn<int>("screen");
        QTest::addColumn<QPoint>("topLeft");
        const std::optional<QRect> noIcon;
        const std::optional<QPoint> noPointer;
        // A Screen is the whole screen followed by its free area; when both are equal, no panel
        // reserves space.
        const std::vector<Screen> bare{{fullHd, fullHd}};
        const std::vector<Screen> topPanel{{fullHd, QRect(0, 24, 1920, 1056)}};

        // Under the icon, flush with the panel, centred on the icon.
        QTest::newRow("top panel") << std::optional(QRect(1500, 2, 20, 20)) << noPointer << topPanel
                                   << panel << 0 << QPoint(1319, 24);
        // The icon spans x 1500 to 1523, whose middle rounds down to 1511; less half the popup's
        // width, 1511 - 190 = 1321. The free area ends at 1048, so the top is 1048 - 500 = 548.
        QTest::newRow("bottom panel") << std::optional(QRect(1500, 1052, 24, 24)) << noPointer
                                      << std::vector<Screen>{{fullHd, QRect(0, 0, 1920, 1048)}}
                                      << panel << 0 << QPoint(1321, 548);
        // Beside a vertical panel the centring is on y: the middle of 400 to 423 is 411, and 411 -
        // 250 = 161.
        QTest::newRow("left panel") << std::optional(QRect(10, 400, 24, 24)) << noPointer
                                    << std::vector<Screen>{{fullHd, QRect(48, 0, 1872, 1080)}}
                                    << panel << 0 << QPoint(48, 161);
        // The popup's right edge meets the panel: 1872 - 380 = 1492.
        QTest::newRow("right panel") << std::optional(QRect(1880, 300, 24, 24)) << noPointer
                                     << std::vector<Screen>{{fullHd, QRect(0, 0, 1872, 1080)}}
                                     << panel << 0 << QPoint(1492, 61);
        // Centred it would start at 1909 - 190 = 1719 and run off the screen, so x stops at 1920 -
        // 380 = 1540.
        QTest::newRow("icon in the corner is clamped")
            << std::optional(QRect(1900, 2, 20, 20)) << noPointer << topPanel << panel << 0
            << QPoint(1540, 24);
        // A tray that reserves nothing: the edge nearest the icon, flush with the icon.
        QTest::newRow("no panel reserved") << std::optional(QRect(1500, 0, 24, 24)) << noPointer
                                           << bare << panel << 0 << QPoint(1321, 24);

        // StatusNotifierItem hosts give no icon rectangle: the pointer anchors.
        QTest::newRow("pointer, no icon")
            << noIcon << std::optional(QPoint(1500, 10)) << bare << panel << 0 << QPoint(1310, 11);
        // An empty rectangle counts as no icon, so the result equals that of the row before:
        // centred on the pointer at 1500 - 190 = 1310, one pixel below it at y 11.
        QTest::newRow("pointer, empty icon rectangle")
            << std::optional(QRect()) << std::optional(QPoint(1500, 10)) << bare << panel << 0
            << QPoint(1310, 11);
        // In a corner a horizontal panel is the likelier tray.
        QTest::newRow("pointer in the top-left corner")
            << noIcon << std::optional(QPoint(14, 15)) << bare << panel << 0 << QPoint(0, 16);
        // The popup ends at the pointer's x, 1910 - 380 = 1530, and is centred on its y, 500 - 250
        // = 250.
        QTest::newRow("pointer near a side, far from top and bottom")
            << noIcon << std::optional(QPoint(1910, 500)) << bare << panel << 0
            << QPoint(1530, 250);
        // The pointer is inside the reserved strip, so the popup starts at the free area's top,
        // 24, and not just below the pointer at 11.
        QTest::newRow("pointer in a top panel") << noIcon << std::optional(QPoint(1500, 10))
                                                << topPanel << panel << 0 << QPoint(1310, 24);

        // Nothing to anchor on: centred in the free area.
        QTest::newRow("neither") << noIcon << noPointer << bare << panel << 0 << QPoint(770, 290);
        // Centred in the free area, not the screen: 24 + (1056 - 500) / 2 = 302.
        QTest::newRow("neither, top panel")
            << noIcon << noPointer << topPanel << panel << 0 << QPoint(770, 302);

        // A height of 500 doesn't fit the free 376, so the popup overflows at the bottom and keeps
        // its top at 24.
        QTest::newRow("small screen: clamped, top kept visible")
            << std::optional(QRect(700, 2, 20, 20)) << noPointer
            << std::vector<Screen>{{QRect(0, 0, 800, 400), QRect(0, 24, 800, 376)}} << panel << 0
            << QPoint(420, 24);

        const std::vector<Screen> two{{fullHd, fullHd},
                                      {QRect(1920, 0, 1280, 1024), QRect(1920, 28, 1280, 996)}};
        // Coordinates are global: the second screen ends at 1920 + 1280 = 3200, so x stops at 3200
        // - 380 = 2820.
        QTest::newRow("second screen's top panel")
            << std::optional(QRect(3100, 4, 20, 20)) << noPointer << two << panel << 1
            << QPoint(2820, 28);
        // Clamped at the first screen's right edge, although the second screen continues there.
        QTest::newRow("first screen of two") << std::optional(QRect(1800, 0, 24, 24)) << noPointer
                                             << two << panel << 0 << QPoint(1540, 24);
        // Centring gives 2000 - 190 = 1810, which lies on the first screen, so x is raised to
        // 1920.
        QTest::newRow("pointer low on the second screen, kept off the first")
            << noIcon << std::optional(QPoint(2000, 1000))
            << std::vector<Screen>{{fullHd, fullHd},
                                   {QRect(1920, 0, 1280, 1024), QRect(1920, 0, 1280, 1024)}}
            << panel << 1 << QPoint(1920, 500);
    }
    void place() {
        QFETCH(std::optional<QRect>, icon);
        QFETCH(std::optional<QPoint>, pointer);
        QFETCH(std::vector<Screen>, screens);
        QFETCH(QSize, popup);
        QFETCH(int, screen);
        QFETCH(QPoint, topLeft);
        PopupPlacement::Result result = PopupPlacement::place(icon, pointer, screens, popup);
        QCOMPARE(result.screen, screen);
        QCOMPARE(result.topLeft, topLeft);
        // Wherever it goes, it stays inside the free area when it fits the room it has, and
        // never covers the icon.
        const QRect& free = screens[size_t(screen)].available;
        const QSize room = PopupPlacement::room(icon, pointer, screens);
        // Skipped for a popup larger than the room, such as the small-screen row, where the free
        // area can't contain it.
        if (popup.height() <= room.height() && popup.width() <= room.width())
            QVERIFY(free.contains(QRect(result.topLeft, popup)));
        // The row with an empty rectangle has no icon to cover.
        if (icon && icon->isValid()) QVERIFY(!QRect(result.topLeft, popup).intersects(*icon));
    }

    // At 2x a 1000-pixel screen is 500 logical pixels: a panel taller than the room over a
    // bottom tray stays above the icon (its click must still close it), and the room is what
    // the panel's height is bounded by.
    void aTallPopupNeverCoversTheIcon_data() {
        QTest::addColumn<QRect>("icon");
        QTest::addColumn<Screen>("screen");
        QTest::addColumn<QSize>("room");
        const QRect full(0, 0, 800, 500);
        QTest::newRow("bottom tray")
            << QRect(700, 484, 16, 16) << Screen{full, QRect(0, 0, 800, 484)} << QSize(800, 484);
        QTest::newRow("top tray") << QRect(700, 2, 16, 16) << Screen{full, QRect(0, 20, 800, 480)}
                                  << QSize(800, 480);
        // Without a reserved strip the icon's own height is taken off: 500 - 16 = 484.
        QTest::newRow("top, nothing reserved")
            << QRect(700, 0, 16, 16) << Screen{full, full} << QSize(800, 484);
        // Here the tray costs width, and the room keeps the full height of 500.
        QTest::newRow("right tray")
            << QRect(784, 200, 16, 16) << Screen{full, QRect(0, 0, 784, 500)} << QSize(784, 500);
    }
    void aTallPopupNeverCoversTheIcon() {
        QFETCH(QRect, icon);
        QFETCH(Screen, screen);
        QFETCH(QSize, room);
        const std::vector<Screen> screens{screen};
        QCOMPARE(PopupPlacement::room(icon, std::nullopt, screens), room);
        // Too tall, exactly the room, and smaller. For the bottom tray the 1000 high popup must
        // start at 484 - 1000 = -516 or above, so its top leaves the screen and the icon stays
        // free.
        for (const QSize popup : {QSize(380, 1000), QSize(380, room.height()), QSize(380, 300)}) {
            const QRect placed(PopupPlacement::place(icon, std::nullopt, screens, popup).topLeft,
                               popup);
            QVERIFY2(!placed.intersects(icon), qPrintable(QString::number(popup.height())));
            // All three popups are 380 wide, which fits each room in the table, so only the height
            // decides.
            if (popup.height() <= room.height()) QVERIFY(screen.available.contains(placed));
        }
    }
};

QTEST_GUILESS_MAIN(PopupPlacementTest)
#include "PopupPlacementTest.moc"
