import QtQuick
import QtQuick.Controls
import Tidbin

// An on/off switch whose track stands out in any palette: off, an outlined track
// (Tints.outline, 3:1 at least); on, filled with the accent colour.
Switch {
    id: control

    indicator: Rectangle {
        x: control.mirrored ? control.leftPadding : control.width - width - control.rightPadding
        y: control.topPadding + (control.availableHeight - height) / 2
        implicitWidth: 34
        implicitHeight: 18
        radius: height / 2
        color: control.checked ? Tints.readableFill(control.palette.highlight) : control.palette.base
        border.width: control.visualFocus ? 2 : 1
        border.color: control.checked ? Tints.readableFill(control.palette.highlight)
                    : control.visualFocus ? control.palette.highlight : Tints.outline(control.palette)
        opacity: control.enabled ? 1 : 0.45

        Rectangle {
            x: control.checked ? parent.width - width - 3 : 3
            anchors.verticalCenter: parent.verticalCenter
            width: parent.height - 6
            height: width
            radius: width / 2
            color: control.checked ? "white" : Tints.outline(control.palette)
            Behavior on x {
                enabled: control.visible
                NumberAnimation { duration: 120 }
            }
        }
    }
    contentItem: TextLabel {
        leftPadding: control.mirrored ? control.indicator.width + control.spacing : 0
        rightPadding: control.mirrored ? 0 : control.indicator.width + control.spacing
        text: control.text
        wrapMode: Text.Wrap
        maximumLineCount: 3
        verticalAlignment: Text.AlignVCenter
        opacity: control.enabled ? 1 : 0.5
    }
}
