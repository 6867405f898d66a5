import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tidbin

// Shown in place of the list when a finished search found nothing. A folder that could not be
// searched is named: finding nothing there proves nothing.
Item {
    id: view

    property var folders: []
    // The folders the search could not walk.
    property var unreadable: []
    // Only node_modules is looked for.
    property bool onlyNodeKind: true
    // The preferences, to say what is wrong with a folder and offer a link's target.
    property Preferences prefs: null

    // Each stored link among `folders` with the folder it reaches and the action that puts
    // that folder in its place.
    function linkRows(folders: var): var {
        const rows = []
        if (!prefs)
            return rows
        for (const link of folders) {
            const target = prefs.linkTarget(link)
            if (target !== "")
                rows.push({ target: target, use: () => {
                    view.prefs.removeFolder(link)
                    view.prefs.addFolders([target])
                } })
        }
        return rows
    }
    readonly property bool complete: unreadable.length === 0
    readonly property var searched: folders.filter(folder => !unreadable.includes(folder))

    implicitWidth: Metrics.panelWidth
    implicitHeight: column.implicitHeight + 56

    ColumnLayout {
        id: column

        anchors.fill: parent
        anchors.leftMargin: 20
        anchors.rightMargin: 20
        anchors.topMargin: 28
        anchors.bottomMargin: 28
        spacing: 6

        SymbolIcon {
            Layout.alignment: Qt.AlignHCenter
            implicitWidth: 24
            implicitHeight: 24
            symbol: "sparkles"
            colors: Brand.colors
        }
        TextLabel {
            objectName: "allCleanHeadline"
            Layout.alignment: Qt.AlignHCenter
            font.weight: Font.DemiBold
            text: view.complete ? qsTr("All clean") : qsTr("Nothing found")
        }
        TextLabel {
            objectName: "foldersText"
            visible: view.searched.length > 0
            Layout.fillWidth: true
            pixelSize: 11.5
            secondary: true
            wrapMode: Text.WordWrap
            maximumLineCount: 100
            horizontalAlignment: Text.AlignHCenter
            text: Format.nothingIn(Format.folderList(view.searched), view.onlyNodeKind)
        }
        TextLabel {
            objectName: "unreadableText"
            visible: !view.complete
            Layout.fillWidth: true
            pixelSize: 11.5
            color: Tints.orange(palette.window)
            wrapMode: Text.WordWrap
            maximumLineCount: 100
            horizontalAlignment: Text.AlignHCenter
            // What is wrong with each, on a line of its own.
            text: view.unreadable.map(folder => view.prefs ? view.prefs.folderProblem(folder)
                                                           : qsTr("Couldn’t read %1.").arg(Format.abbreviate(folder)))
                  .join("\n")
        }
        Repeater {
            // A stored link: the folder it reaches can take its place.
            model: view.linkRows(view.unreadable)
            delegate: Button {
                id: use
                required property var modelData
                objectName: "useTarget"
                Layout.alignment: Qt.AlignHCenter
                text: qsTr("Use %1 Instead").arg(Format.abbreviate(use.modelData.target))
                Accessible.name: text
                onClicked: use.modelData.use()
            }
        }
    }
}
