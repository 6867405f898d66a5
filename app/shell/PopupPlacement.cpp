#include "app/shell/PopupPlacement.h"

#include <algorithm>
#include <array>

namespace tidbin::PopupPlacement {
namespace {

// `value` moved into [low, high - length]; to `low` when the length does not fit.
int clampInto(int value, int length, int low, int high) {
    return std::max(low, std::min(value, high - length));
}

} // namespace

Edge edgeFor(const Screen& screen, const QRect& anchor) {
    const QRect& full = screen.geometry;
    const QRect& free = screen.available;
    // How much each side reserves for a panel.
    std::array<std::pair<int, Edge>, 4> reserved{{
        {free.top() - full.top(), Edge::Top},
        {full.bottom() - free.bottom(), Edge::Bottom},
        {free.left() - full.left(), Edge::Left},
        {full.right() - free.right(), Edge::Right},
    }};
    auto widest = std::max_element(reserved.begin(), reserved.end(),
                                   [](auto& a, auto& b) { return a.first < b.first; });
    if (widest->first > 0) return widest->second;

    // Nothing reserved: the nearest edge. Trays sit on horizontal panels far more often, so
    // a side edge wins only when it is less than half as far as the top or bottom.
    QPoint c = anchor.center();
    int top = c.y() - full.top();
    int bottom = full.bottom() - c.y();
    int left = c.x() - full.left();
    int right = full.right() - c.x();
    Edge horizontal = top <= bottom ? Edge::Top : Edge::Bottom;
    Edge vertical = left <= right ? Edge::Left : Edge::Right;
    return 2 * std::min(left, right) < std::min(top, bottom) ? vertical : horizontal;
}

Result place(std::optional<QRect> icon, std::optional<QPoint> pointer,
             const std::vector<Screen>& screens, QSize popup) {
    std::optional<QRect> anchor = icon && icon->isValid() ? icon
                                  : pointer ? std::optional(QRect(*pointer, QSize(1, 1)))
                                            : std::nullopt;
    Result result;
    if (!anchor) {
        const QRect& free = screens.front().available;
        result.topLeft = QPoint(free.x() + (free.width() - popup.width()) / 2,
                                free.y() + (free.height() - popup.height()) / 2);
        result.topLeft.rx() =
            clampInto(result.topLeft.x(), popup.width(), free.left(), free.left() + free.width());
        result.topLeft.ry() =
            clampInto(result.topLeft.y(), popup.height(), free.top(), free.top() + free.height());
        return result;
    }

    for (size_t i = 0; i < screens.size(); ++i) {
        if (screens[i].geometry.contains(anchor->center())) {
            result.screen = int(i);
            break;
        }
    }
    const Screen& screen = screens[size_t(result.screen)];
    const QRect& free = screen.available;
    // One past the last pixel, so that a popup of the full size fits exactly.
    const int freeRight = free.left() + free.width();
    const int freeBottom = free.top() + free.height();

    int x = 0;
    int y = 0;
    switch (edgeFor(screen, *anchor)) {
    case Edge::Top:
        x = anchor->center().x() - popup.width() / 2;
        y = std::max(anchor->bottom() + 1, free.top());
        break;
    case Edge::Bottom:
        x = anchor->center().x() - popup.width() / 2;
        y = std::min(anchor->top(), freeBottom) - popup.height();
        break;
    case Edge::Left:
        x = std::max(anchor->right() + 1, free.left());
        y = anchor->center().y() - popup.height() / 2;
        break;
    case Edge::Right:
        x = std::min(anchor->left(), freeRight) - popup.width();
        y = anchor->center().y() - popup.height() / 2;
        break;
    }
    result.topLeft = QPoint(clampInto(x, popup.width(), free.left(), freeRight),
                            clampInto(y, popup.height(), free.top(), freeBottom));
    return result;
}

} // namespace tidbin::PopupPlacement
