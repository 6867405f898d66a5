#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <optional>
#include <vector>

namespace tidbin {

// Where the popup goes on an X11 desktop, as a pure function of what the tray and the
// screens report. (On Wayland there is no global position; the compositor places it.)
//
// The anchor is the tray icon's rectangle, else the pointer where the click happened (a
// StatusNotifierItem host reports no icon geometry), else nothing. The screen is the one
// that holds the anchor (the first screen when none does or there is no anchor). The popup
// is put flush against that screen's panel edge, the side where the full and the available
// geometry differ most, else the edge nearest the anchor (a side edge only when it is less
// than half as far as the top or bottom edge); it is centred on the anchor along
// that edge and clamped into the available geometry, but never over the anchor: a popup
// taller (or, at a side edge, wider) than room() leaves the available geometry rather than
// cover the icon, and so the click that would close it. Without an anchor it is centred in
// the first screen's available geometry.
namespace PopupPlacement {

struct Screen {
    QRect geometry;  // the whole screen, in global logical pixels
    QRect available; // without the panels (equal to geometry when nothing is reserved)
};

struct Result {
    int screen = 0; // index into the screens given; set the window's screen to it first
    QPoint topLeft;
};

enum class Edge { Top, Bottom, Left, Right };

// The edge of `screen` the popup hangs from for an anchor at `anchor`.
Edge edgeFor(const Screen& screen, const QRect& anchor);

// `screens` must not be empty.
Result place(std::optional<QRect> icon, std::optional<QPoint> pointer,
             const std::vector<Screen>& screens, QSize popup);

// The largest popup place() puts inside the available geometry without covering the anchor:
// below the anchor down to the bottom for a top edge, above it for a bottom edge, beside it
// for a side edge; the whole available geometry without an anchor. A tray popup's height is
// bounded by this, not by the screen. `screens` must not be empty.
QSize room(std::optional<QRect> icon, std::optional<QPoint> pointer,
           const std::vector<Screen>& screens);

} // namespace PopupPlacement
} // namespace tidbin
