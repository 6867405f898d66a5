import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tidbin

// Shown in place of the list while there are no rows yet and a search is on.
Item {
    id: searching

    implicitWidth: Metrics.panelWidth
    implicitHeight: column.implicitHeight + 60

    ColumnLayout {
        id: column

        anchors.fill: parent
        anchors.topMargin: 30
        anchors.bottomMargin: 30
        spacing: 8

        BusyIndicator {
            Layout.alignment: Qt.AlignHCenter
            implicitWidth: 16
            implicitHeight: 16
            padding: 0
            // Only while it can be seen: a running indicator keeps the event loop awake.
            running: visible && searching.Window.window !== null && searching.Window.window.visible
        }
        TextLabel {
            Layout.alignment: Qt.AlignHCenter
            pixelSize: 11.5
            secondary: true
            text: qsTr("Going through your folders…")
        }
    }
}
