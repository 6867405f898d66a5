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
    // `a` over `b` at `amount` (0: b, 1: a), opaque.
    function mix(a: color, b: color, amount: real): color {
        return Qt.rgba(a.r * amount + b.r * (1 - amount), a.g * amount + b.g * (1 - amount),
                       a.b * amount + b.b * (1 - amount), 1)
    }
    // Relative luminance and contrast ratio, as WCAG 2.1 defines them.
    function luminance(c: color): real {
        const channel = v => v <= 0.03928 ? v / 12.92 : Math.pow((v + 0.055) / 1.055, 2.4)
        return 0.2126 * channel(c.r) + 0.7152 * channel(c.g) + 0.0722 * channel(c.b)
    }
    function contrast(a: color, b: color): real {
        const la = luminance(a), lb = luminance(b)
        return (Math.max(la, lb) + 0.05) / (Math.min(la, lb) + 0.05)
    }
    // The edge of a control (an unticked box, a switch's track, the popup's border): the text
    // colour mixed into the window colour until it stands at least 3:1 against both the
    // window and the base colour, as WCAG asks of what a user must see to operate.
    function outline(palette: var): color {
        let amount = 0.45
        let edge = mix(palette.windowText, palette.window, amount)
        while (amount < 1 && (contrast(edge, palette.window) < 3.2 || contrast(edge, palette.base) < 3.2)) {
            amount += 0.05
            edge = mix(palette.windowText, palette.window, amount)
        }
        return edge
    }
    // `fill` darkened until white text on it reads at 4.5:1 (a filled button's text).
    function readableFill(fill: color): color {
        let shade = Qt.rgba(fill.r, fill.g, fill.b, 1)
        for (let i = 0; i < 20 && contrast(shade, Qt.rgba(1, 1, 1, 1)) < 4.5; ++i)
            shade = Qt.darker(shade, 1.06)
        return shade
    }
    // The colour of secondary text: the text colour at reduced opacity.
    function secondary(palette: var): color {
        return faded(palette.windowText, 0.62)
    }
}
