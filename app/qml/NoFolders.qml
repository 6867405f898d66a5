import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tidbin

// Shown instead of the header and the list while no folder is chosen.
Item {
    id: view

    signal choose()
    // Only node_modules is looked for.
    property bool onlyNodeKind: true

    implicitWidth: Metrics.panelWidth
    implicitHeight: column.implicitHeight + 52

    ColumnLayout {
        id: column

        anchors.fill: parent
        anchors.leftMargin: 28
        anchors.rightMargin: 28
        anchors.topMargin: 26
        anchors.bottomMargin: 26
        spacing: 8

        AppMark {
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: 40
            Layout.preferredHeight: 40
        }
        TextLabel {
            Layout.alignment: Qt.AlignHCenter
            font.weight: Font.DemiBold
            text: qsTr("Where do you keep your projects?")
        }
        TextLabel {
            Layout.fillWidth: true
            pixelSize: 11.5
            secondary: true
            wrapMode: Text.WordWrap
            maximumLineCount: 100
            horizontalAlignment: Text.AlignHCenter
            text: view.onlyNodeKind ? qsTr("Choose the folder with your code. Tidbin finds every node_modules inside it.")
                                   : qsTr("Choose the folder with your code. Tidbin finds every folder your tools rebuild inside it.")
        }
        ProminentButton {
            objectName: "chooseButton"
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 4
            text: qsTr("Choose Folder…")
            onClicked: view.choose()
        }
    }
}
