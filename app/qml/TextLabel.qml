import QtQuick
import QtQuick.Controls
import Tidbin

// The text of every view, panel and windows alike: a size in logical pixels, optionally
// secondary (Tints.secondary) and with digits of equal width. Plain text always: names and
// paths come from the disk, and a folder may be called "<h1>".
Label {
    property real pixelSize: 13
    property bool secondary: false
    property bool tabular: false

    textFormat: Text.PlainText
    font.pointSize: Format.points(pixelSize)
    font.family: tabular ? Format.tabularFamily : Format.textFamily
    color: secondary ? Tints.secondary(palette) : palette.windowText
    // One line, cut at the end, unless the text wraps (then it is as tall as its lines: a
    // wrapped text that also elides would keep the height of its first layout).
    elide: wrapMode === Text.NoWrap ? Text.ElideRight : Text.ElideNone
    maximumLineCount: wrapMode === Text.NoWrap ? 1 : 1000
}
