import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tidbin

// The panel: totals, sort and rescan in the header; the rows or an empty state; the
// selection and its actions in the footer, where the delete confirmation takes the place
// of the controls. Everything shown follows the store and its preferences; the view keeps
// only whether the confirmation is open.
Pane {
    id: panel

    required property CleanupStore store
    required property DesktopActions desktop

    // The footer shows the delete confirmation.
    property bool isConfirming: false
    // The time ages are measured from; refreshed every minute while the panel is shown.
    property date now: new Date()

    readonly property Preferences prefs: store.prefs
    readonly property bool hasFolders: prefs.folders.length > 0
    readonly property bool hasSelection: store.selection.length > 0
    readonly property bool showsConfirmation: isConfirming && hasSelection

    signal chooseFolder()
    signal openSettings()
    signal quit()

    function confirm() {
        isConfirming = false
        store.deleteSelected()
    }
    function requestDelete(row: int) {
        store.rows.selectOnly(row)
        isConfirming = true
    }

    width: 380
    padding: 0
    focusPolicy: Qt.ClickFocus

    Keys.onPressed: event => {
        if ((event.key === Qt.Key_Delete || event.key === Qt.Key_Backspace) && hasSelection && !isConfirming) {
            isConfirming = true
            event.accepted = true
        }
    }
    Shortcut {
        sequences: [StandardKey.Cancel]
        enabled: panel.showsConfirmation
        onActivated: panel.isConfirming = false
    }
    Shortcut {
        sequences: ["Return", "Enter"]
        enabled: panel.showsConfirmation
        onActivated: panel.confirm()
    }

    Connections {
        target: panel.store
        function onSelectionChanged() {
            if (panel.store.selection.length === 0)
                panel.isConfirming = false
        }
    }
    Timer {
        interval: 60000
        repeat: true
        running: panel.visible
        onTriggered: panel.now = new Date()
    }

    ColumnLayout {
        width: parent.width
        spacing: 0

        // Header: totals, subtitle, sort and rescan.
        RowLayout {
            objectName: "header"
            visible: panel.hasFolders
            Layout.fillWidth: true
            Layout.leftMargin: 14
            Layout.rightMargin: 14
            Layout.topMargin: 12
            Layout.bottomMargin: 8
            spacing: 8

            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2

                Row {
                    visible: panel.store.hasScanned
                    spacing: 4
                    PanelLabel {
                        id: total
                        objectName: "total"
                        pixelSize: 15
                        tabular: true
                        font.weight: Font.DemiBold
                        text: Format.byteCount(panel.store.totalSize)
                    }
                    PanelLabel {
                        objectName: "count"
                        anchors.baseline: total.baseline
                        pixelSize: 12
                        secondary: true
                        text: qsTr("in %n node_modules", "", panel.store.projectCount)
                    }
                }
                PanelLabel {
                    objectName: "title"
                    visible: !panel.store.hasScanned
                    font.weight: Font.DemiBold
                    text: qsTr("Looking for node_modules…")
                }
                PanelLabel {
                    objectName: "subtitle"
                    readonly property bool measuring: panel.store.hasScanned && panel.store.isScanning
                                                      && panel.store.measuredCount < panel.store.projectCount
                    Layout.fillWidth: true
                    pixelSize: 11
                    secondary: true
                    tabular: measuring
                    elide: measuring ? Text.ElideRight : Text.ElideMiddle
                    text: measuring ? qsTr("Measuring %1 of %2…").arg(panel.store.measuredCount).arg(panel.store.projectCount)
                                    : Format.folderList(panel.prefs.folders)
                }
            }
            Item {
                implicitWidth: 4
            }
            IconButton {
                id: sortButton
                objectName: "sortButton"
                symbol: "arrow.up.arrow.down"
                tip: qsTr("Sort")
                side: 20
                onClicked: sortMenu.open()

                Menu {
                    id: sortMenu
                    y: sortButton.height

                    MenuItem {
                        text: qsTr("Sort By")
                        enabled: false
                    }
                    Repeater {
                        model: [
                            { text: qsTr("Least Recently Used"), value: Preferences.Oldest },
                            { text: qsTr("Largest"), value: Preferences.Largest },
                            { text: qsTr("Name"), value: Preferences.Name }
                        ]
                        MenuItem {
                            required property var modelData
                            text: modelData.text
                            checkable: true
                            checked: panel.prefs.sort === modelData.value
                            onTriggered: panel.prefs.sort = modelData.value
                        }
                    }
                }
            }
            Item {
                implicitWidth: 16
                implicitHeight: 16

                BusyIndicator {
                    objectName: "scanSpinner"
                    anchors.fill: parent
                    padding: 0
                    visible: panel.store.isScanning
                    running: visible
                }
                IconButton {
                    objectName: "scanButton"
                    anchors.fill: parent
                    visible: !panel.store.isScanning
                    symbol: "arrow.clockwise"
                    tip: qsTr("Scan Again")
                    onClicked: panel.store.scan()
                }
            }
        }

        Loader {
            objectName: "banner"
            active: panel.hasFolders && panel.store.lastCleanup !== null && panel.store.lastCleanup !== undefined
            visible: active
            Layout.fillWidth: true
            Layout.leftMargin: 10
            Layout.rightMargin: 10
            Layout.bottomMargin: 6
            sourceComponent: CleanupBanner {
                result: panel.store.lastCleanup
            }
        }

        Divider {
            visible: panel.hasFolders
        }

        ListView {
            id: list
            objectName: "list"
            visible: panel.hasFolders && count > 0
            Layout.fillWidth: true
            Layout.preferredHeight: Math.min(47 * count + 12, 470)
            model: panel.store.rows
            spacing: 1
            topMargin: 6
            bottomMargin: 6
            leftMargin: 6
            rightMargin: 6
            clip: true
            activeFocusOnTab: true
            keyNavigationEnabled: true
            currentIndex: -1
            boundsBehavior: Flickable.StopAtBounds
            highlightFollowsCurrentItem: false
            Accessible.role: Accessible.List
            Accessible.name: qsTr("node_modules folders")
            ScrollBar.vertical: ScrollBar {
                policy: ScrollBar.AsNeeded
            }

            onActiveFocusChanged: if (activeFocus && currentIndex < 0 && count > 0) currentIndex = 0
            Keys.onSpacePressed: if (currentIndex >= 0) panel.store.rows.toggle(currentIndex)
            Keys.onMenuPressed: if (currentItem) currentItem.openMenu(currentItem.width / 2, currentItem.height / 2)

            delegate: ProjectRow {
                width: ListView.view.width - 12
                largest: panel.store.largestSize
                useTrash: panel.prefs.useTrash
                now: panel.now
                current: ListView.isCurrentItem && ListView.view.activeFocus
                onToggleRequested: panel.store.rows.toggle(index)
                onDeleteRequested: panel.requestDelete(index)
                onShowRequested: panel.desktop.showInFileManager(modulesPath)
                onCopyPathRequested: panel.desktop.copyToClipboard(projectPath)
            }
        }

        AllClean {
            objectName: "allClean"
            visible: panel.hasFolders && list.count === 0 && panel.store.hasScanned && !panel.store.isScanning
            Layout.fillWidth: true
            folders: panel.prefs.folders
        }
        Searching {
            objectName: "searching"
            visible: panel.hasFolders && list.count === 0 && (!panel.store.hasScanned || panel.store.isScanning)
            Layout.fillWidth: true
        }
        NoFolders {
            objectName: "noFolders"
            visible: !panel.hasFolders
            Layout.fillWidth: true
            onChoose: panel.chooseFolder()
        }

        Divider {}

        // Footer: the confirmation, or the selection and the main buttons.
        ColumnLayout {
            objectName: "confirmation"
            visible: panel.showsConfirmation
            Layout.fillWidth: true
            Layout.leftMargin: 14
            Layout.rightMargin: 14
            Layout.topMargin: 10
            Layout.bottomMargin: 10
            spacing: 8

            readonly property string sizeText: Format.byteCount(panel.store.selectedSize)

            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                PanelLabel {
                    objectName: "question"
                    Layout.fillWidth: true
                    font.weight: Font.DemiBold
                    text: panel.prefs.useTrash ? qsTr("Move %n node_modules to the Trash?", "", panel.store.selectedCount)
                                               : qsTr("Delete %n node_modules?", "", panel.store.selectedCount)
                }
                PanelLabel {
                    objectName: "explanation"
                    Layout.fillWidth: true
                    pixelSize: 11.5
                    secondary: true
                    wrapMode: Text.WordWrap
                    maximumLineCount: 100
                    text: panel.prefs.useTrash
                          ? qsTr("%1 comes back when you empty the Trash. Your code isn’t touched; npm install brings them back.").arg(parent.parent.sizeText)
                          : qsTr("This frees %1 right away. Your code isn’t touched; npm install brings them back.").arg(parent.parent.sizeText)
                }
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: 8
                Item {
                    Layout.fillWidth: true
                }
                Button {
                    objectName: "cancelButton"
                    text: qsTr("Cancel")
                    font.pointSize: Format.points(12)
                    topPadding: 3
                    bottomPadding: 3
                    Accessible.name: text
                    onClicked: panel.isConfirming = false
                }
                ProminentButton {
                    objectName: "confirmButton"
                    destructive: true
                    text: panel.prefs.useTrash ? qsTr("Move to Trash") : qsTr("Delete")
                    onClicked: panel.confirm()
                }
            }
        }

        RowLayout {
            objectName: "footer"
            visible: !panel.showsConfirmation
            Layout.fillWidth: true
            Layout.leftMargin: 14
            Layout.rightMargin: 14
            Layout.topMargin: 10
            Layout.bottomMargin: 10
            spacing: 10

            Button {
                id: selectButton
                objectName: "selectButton"
                visible: panel.hasFolders && panel.store.projectCount > 0
                flat: true
                implicitWidth: contentItem.implicitWidth + leftPadding + rightPadding
                text: qsTr("Select")
                font.pointSize: Format.points(12)
                leftPadding: 6
                rightPadding: 18
                topPadding: 2
                bottomPadding: 2
                Accessible.name: text
                onClicked: selectMenu.open()

                Label {
                    anchors.right: parent.right
                    anchors.rightMargin: 6
                    anchors.verticalCenter: parent.verticalCenter
                    text: "▾"
                    font.pointSize: Format.points(10)
                    opacity: 0.7
                }

                Menu {
                    id: selectMenu
                    objectName: "selectMenu"
                    y: -height

                    MenuItem {
                        text: qsTr("Not Used In")
                        enabled: false
                    }
                    Repeater {
                        model: [
                            { text: qsTr("1 Month"), months: 1 },
                            { text: qsTr("3 Months"), months: 3 },
                            { text: qsTr("6 Months"), months: 6 },
                            { text: qsTr("1 Year"), months: 12 }
                        ]
                        MenuItem {
                            required property var modelData
                            text: modelData.text
                            onTriggered: panel.store.select(modelData.months, new Date())
                        }
                    }
                    MenuSeparator {}
                    MenuItem {
                        text: qsTr("Select All")
                        onTriggered: panel.store.selectAll()
                    }
                    MenuItem {
                        objectName: "selectNone"
                        text: qsTr("Select None")
                        enabled: panel.hasSelection
                        onTriggered: panel.store.selectNone()
                    }
                }
            }
            PanelLabel {
                objectName: "summary"
                visible: panel.hasSelection
                Layout.minimumWidth: 0
                Layout.preferredWidth: implicitWidth
                pixelSize: 11.5
                secondary: true
                tabular: true
                text: qsTr("%n selected · %1", "", panel.store.selectedCount).arg(Format.byteCount(panel.store.selectedSize))
            }
            Item {
                Layout.fillWidth: true
                implicitWidth: 4
            }
            ProminentButton {
                objectName: "deleteButton"
                visible: panel.hasSelection
                destructive: true
                text: panel.prefs.useTrash ? qsTr("Move to Trash…") : qsTr("Delete…")
                onClicked: panel.isConfirming = true
            }
            IconButton {
                objectName: "settingsButton"
                visible: !panel.hasSelection
                symbol: "gearshape"
                tip: qsTr("Settings…")
                side: 20
                onClicked: panel.openSettings()
            }
            IconButton {
                objectName: "quitButton"
                visible: !panel.hasSelection
                symbol: "power"
                tip: qsTr("Quit Tidbin")
                side: 20
                onClicked: panel.quit()
            }
        }
    }
}
