import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tidbin

// One line of the Welcome window: a badge in the brand gradient with a white symbol, a
// title and a text that wraps within the row's width. The row is as tall as its texts (or
// the badge, when they are shorter).
RowLayout {
    id: row

    required property string symbol
    required property string title
    required property string text

    spacing: 14

    Rectangle {
        Layout.alignment: Qt.AlignTop
        implicitWidth: 38
        implicitHeight: 38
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
    ColumnLayout {
        Layout.fillWidth: true
        Layout.alignment: Qt.AlignTop
        spacing: 3
        TextLabel {
            Layout.fillWidth: true
            text: row.title
            pixelSize: 14
            font.weight: Font.DemiBold
            wrapMode: Text.Wrap
            maximumLineCount: 3
        }
        TextLabel {
            Layout.fillWidth: true
            text: row.text
            pixelSize: 13
            secondary: true
            wrapMode: Text.Wrap
            maximumLineCount: 6
        }
    }
}
