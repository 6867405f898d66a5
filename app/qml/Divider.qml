import QtQuick
import QtQuick.Layouts
import Tidbin

// A hairline between the panel's parts.
Rectangle {
    Layout.fillWidth: true
    implicitHeight: 1
    color: Tints.faded(palette.windowText, 0.12)
}
