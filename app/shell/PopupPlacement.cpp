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

namespace {

std::optional<QRect> anchorFor(std::optional<QRect> icon, std::optional<QPoint> pointer) {
    if (icon && icon->isValid()) return icon;
    if (pointer) return QRect(*pointer, QSize(1, 1));
    return std::nullopt;
}

int screenFor(const QRect& anchor, const std::vector<Screen>& screens) {
    for (size_t i = 0; i < screens.size(); ++i)
        if (screens[i].geometry.contains(anchor.center())) return int(i);
    return 0;
}

// The free side of `anchor` a popup opens into: a top edge opens below the anchor, a
// bottom edge above it, a side edge beside it.
QRect openingSide(const QRect& free, const QRect& anchor, Edge edge) {
    const int freeRight = free.left() + free.width();
    const int freeBottom = free.top() + free.height();
    switch (edge) {
    case Edge::Top: {
        const int top = std::max(anchor.bottom() + 1, free.top());
        return QRect(free.left(), top, free.width(), std::max(0, freeBottom - top));
    }
    case Edge::Bottom:
        return QRect(free.left(), free.top(), free.width(),
                     std::max(0, std::min(anchor.top(), freeBottom) - free.top()));
    case Edge::Left: {
        const int left = std::max(anchor.right() + 1, free.left());
        return QRect(left, free.top(), std::max(0, freeRight - left), free.height());
    }
    case Edge::Right:
        return QRect(free.left(), free.top(),
                     std::max(0, std::min(anchor.left(), freeRight) - free.left()), free.height());
    }
    return free;
}

} // namespace

QSize room(std::optional<QRect> icon, std::optional<QPoint> pointer,
           const std::vector<Screen>& screens) {
    const std::optional<QRect> anchor = anchorFor(icon, pointer);
    if (!anchor) return screens.front().available.size();
    const Screen& screen = screens[size_t(screenFor(*anchor, screens))];
    return openingSide(screen.available, *anchor, edgeFor(screen, *anchor)).size();
}

Result place(std::optional<QRect> icon, std::optional<QPoint> pointer,
             const std::vector<Screen>& screens, QSize popup) {
    std::optional<QRect> anchor = anchorFor(icon, pointer);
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

    result.screen = screenFor(*anchor, screens);
    const Screen& screen = screens[size_t(result.screen)];
    const QRect& free = screen.available;
    const Edge edge = edgeFor(screen, *anchor);
    // The side it opens into: along the edge it is clamped into the free area; across it,
    // it starts at the anchor and never comes back over it.
    const QRect side = openingSide(free, *anchor, edge);
    const int sideRight = side.left() + side.width();
    const int sideBottom = side.top() + side.height();
    QPoint at;
    switch (edge) {
    case Edge::Top:
        at = {clampInto(anchor->center().x() - popup.width() / 2, popup.width(), side.left(),
                        sideRight),
              side.top()};
        break;
    case Edge::Bottom:
        at = {clampInto(anchor->center().x() - popup.width() / 2, popup.width(), side.left(),
                        sideRight),
              sideBottom - popup.height()};
        break;
    case Edge::Left:
        at = {side.left(), clampInto(anchor->center().y() - popup.height() / 2, popup.height(),
                                     side.top(), sideBottom)};
        break;
    case Edge::Right:
        at = {sideRight - popup.width(), clampInto(anchor->center().y() - popup.height() / 2,
                                                   popup.height(), side.top(), sideBottom)};
        break;
    }
    result.topLeft = at;
    return result;
}

} // namespace tidbin::PopupPlacement
