pragma Singleton
import QtQuick

// The named colours the views use beside the palette's roles: red for destructive buttons,
// green and orange for outcomes and warnings, each in a light and a dark variant.
QtObject {
    function isDark(window: color): bool {
        return window.hslLightness < 0.5
    }
    function red(window: color): color {
        return isDark(window) ? Qt.rgba(1, 0.27, 0.23, 1) : Qt.rgba(0.9, 0.2, 0.17, 1)
    }
    function green(window: color): color {
        return isDark(window) ? Qt.rgba(0.19, 0.82, 0.35, 1) : Qt.rgba(0.16, 0.66, 0.28, 1)
    }
    function orange(window: color): color {
        return isDark(window) ? Qt.rgba(1, 0.62, 0.04, 1) : Qt.rgba(0.91, 0.49, 0, 1)
    }
    // `base` at `alpha`.
    function faded(base: color, alpha: real): color {
        return Qt.rgba(base.r, base.g, base.b, alpha)
    }
}
