import QtQuick
import QtQuick.Controls
import Tidbin

// A borderless button showing one symbol, with its tooltip as its accessible name.
ToolButton {
    id: button

    property string symbol
    property string tip
    property real symbolSize: 14
    property real side: 16

    implicitWidth: side
    implicitHeight: side
    padding: 0
    focusPolicy: Qt.StrongFocus
    hoverEnabled: true
    flat: true

    Accessible.name: tip
    ToolTip.text: tip
    ToolTip.visible: hovered && tip.length > 0
    ToolTip.delay: 600

    contentItem: Item {
        SymbolIcon {
            anchors.centerIn: parent
            width: button.symbolSize
            height: button.symbolSize
            symbol: button.symbol
            color: button.palette.windowText
            opacity: button.enabled ? (button.pressed ? 1 : 0.75) : 0.35
        }
    }
    background: Rectangle {
        radius: 4
        color: Tints.faded(button.palette.windowText, button.pressed ? 0.14 : 0.08)
        visible: button.hovered || button.visualFocus
        border.width: button.visualFocus ? 1 : 0
        border.color: button.palette.highlight
    }
}
