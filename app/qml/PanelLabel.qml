import QtQuick
import QtQuick.Controls
import Tidbin

// Text of the panel: a size in logical pixels, optionally secondary (the text colour at
// reduced opacity) and with digits of equal width.
Label {
    property real pixelSize: 13
    property bool secondary: false
    property bool tabular: false

    font.pointSize: Format.points(pixelSize)
    font.family: tabular ? Format.tabularFamily : Qt.application.font.family
    color: secondary ? Tints.faded(palette.windowText, 0.6) : palette.windowText
    elide: Text.ElideRight
    maximumLineCount: 1
}
