import QtQuick
import QtQuick.Controls
import Tidbin

// A filled button of small size: red for destructive actions, the accent colour otherwise.
Button {
    id: button

    property bool destructive: false
    // Darkened where white text on it would read below 4.5:1.
    readonly property color fill: Tints.readableFill(destructive ? Tints.red(palette.window) : palette.highlight)

    font.pointSize: Format.points(12)
    font.weight: Font.Medium
    leftPadding: 10
    rightPadding: 10
    topPadding: 3
    bottomPadding: 3
    focusPolicy: Qt.StrongFocus
    Accessible.name: text

    contentItem: Text {
        text: button.text
        font: button.font
        color: "white"
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
    background: Rectangle {
        implicitHeight: 22
        radius: 5
        color: button.down ? Qt.darker(button.fill, 1.15) : button.fill
        opacity: button.enabled ? 1 : 0.5
        border.width: button.visualFocus ? 2 : 0
        border.color: Tints.faded(button.palette.windowText, 0.5)
    }
}
