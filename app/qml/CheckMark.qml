import QtQuick
import QtQuick.Controls
import Tidbin

// A check box whose box stands out in any palette: its edge is Tints.outline (3:1 against
// the window at least), where the style's own edge can all but vanish in a dark palette.
CheckBox {
    id: control

    indicator: Rectangle {
        x: control.text ? (control.mirrored ? control.width - width - control.rightPadding : control.leftPadding)
                        : control.leftPadding + (control.availableWidth - width) / 2
        y: control.topPadding + (control.availableHeight - height) / 2
        implicitWidth: 14
        implicitHeight: 14
        radius: 3
        color: control.checkState !== Qt.Unchecked ? Tints.readableFill(control.palette.highlight)
                                                   : control.down ? Tints.faded(control.palette.windowText, 0.12) : control.palette.base
        border.width: control.visualFocus ? 2 : 1
        border.color: control.checkState !== Qt.Unchecked ? Tints.readableFill(control.palette.highlight)
                    : control.visualFocus ? control.palette.highlight : Tints.outline(control.palette)
        opacity: control.enabled ? 1 : 0.45

        // The keyboard's focus, around the box whatever its state (a ticked box's own edge
        // is its fill).
        Rectangle {
            objectName: "focusRing"
            anchors.fill: parent
            anchors.margins: -3
            radius: 5
            color: "transparent"
            border.width: 2
            border.color: control.palette.highlight
            visible: control.visualFocus
        }

        Canvas {
            anchors.fill: parent
            visible: control.checkState === Qt.Checked
            onPaint: {
                const ctx = getContext("2d")
                ctx.reset()
                ctx.strokeStyle = "white"
                ctx.lineWidth = 2
                ctx.lineCap = "round"
                ctx.lineJoin = "round"
                ctx.beginPath()
                ctx.moveTo(width * 0.24, height * 0.52)
                ctx.lineTo(width * 0.43, height * 0.71)
                ctx.lineTo(width * 0.77, height * 0.3)
                ctx.stroke()
            }
        }
        Rectangle {
            anchors.centerIn: parent
            visible: control.checkState === Qt.PartiallyChecked
            width: parent.width * 0.5
            height: 2
            color: "white"
        }
    }
}
