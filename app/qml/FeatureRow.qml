import QtQuick
import QtQuick.Controls
import Tidbin

// One line of the Welcome window: a badge in the brand gradient with a white symbol, a
// title and a text that wraps within the row's width.
Row {
    id: row

    required property string symbol
    required property string title
    required property string text

    spacing: 14

    Rectangle {
        width: 38
        height: 38
        radius: 10
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop { position: 0; color: Brand.colors[0] }
            GradientStop { position: 1; color: Brand.colors[1] }
        }
        SymbolIcon {
            anchors.centerIn: parent
            width: 18
            height: 18
            symbol: row.symbol
            color: "white"
        }
    }
    Column {
        width: row.width - 38 - row.spacing
        spacing: 3
        Label {
            width: parent.width
            text: row.title
            font.pixelSize: 14
            font.weight: Font.DemiBold
            wrapMode: Text.Wrap
        }
        Label {
            width: parent.width
            text: row.text
            font.pixelSize: 13
            wrapMode: Text.Wrap
            color: Qt.alpha(palette.windowText, 0.62)
        }
    }
}
