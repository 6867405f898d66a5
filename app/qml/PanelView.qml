import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tidbin

// The panel: totals, sort and rescan in the header; the rows or an empty state; the
// selection and its actions in the footer, where the delete confirmation takes the place
// of the controls. Everything shown follows the store and its preferences; the view keeps
// only whether the confirmation is open and the last message of the desktop.
Pane {
    id: panel

    required property CleanupStore store
    required property DesktopActions desktop
    required property ViewActions actions
    // How tall the window may be (the host's screen); the list gives up rows first.
    property real heightLimit: 1e6

    // The footer shows the delete confirmation.
    property bool isConfirming: false
    // The time ages are measured from; refreshed every minute while the panel is shown.
    property date now: new Date()
    // What the desktop could not do, shown above the list until the panel closes.
    property string desktopMessage: ""
    // The row whose context menu is open.
    property int menuRow: -1

    // The menus, for tests.
    readonly property alias sortMenu: sortChoices
    readonly property alias selectMenu: selectChoices
    readonly property alias rowMenu: rowChoices

    readonly property Preferences prefs: store.prefs
    readonly property bool hasFolders: prefs.folders.length > 0
    readonly property bool hasSelection: store.selectedCount > 0
    readonly property bool showsConfirmation: isConfirming && hasSelection

    function confirm() {
        isConfirming = false
        store.deleteSelected()
    }
    // One row's own delete request (its menu, Delete on the focused row): that row alone.
    function requestDelete(row: int) {
        store.rows.selectOnly(row)
        isConfirming = true
    }

    implicitWidth: Metrics.panelWidth
    padding: 0
    focusPolicy: Qt.ClickFocus

    onVisibleChanged: {
        if (!visible) {
            isConfirming = false
            desktopMessage = ""
        }
    }

    Shortcut {
        sequences: ["Escape"]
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
        function onSelectedCountChanged() {
            if (panel.store.selectedCount === 0)
                panel.isConfirming = false
        }
    }
    Connections {
        target: panel.desktop
        function onFailed(message: string) {
            panel.desktopMessage = message
        }
    }
    Timer {
        interval: 60000
        repeat: true
        // Only while the panel can be seen: a closed one must not wake the application.
        running: panel.Window.window !== null && panel.Window.window.visible
        onTriggered: panel.now = new Date()
        onRunningChanged: if (running) panel.now = new Date()
    }

    PopupMenu {
        id: sortChoices
        items: [
            { section: qsTr("Sort By") },
            { text: qsTr("Least Recently Used"), checked: panel.prefs.sort === Preferences.Oldest, exclusive: true },
            { text: qsTr("Largest"), checked: panel.prefs.sort === Preferences.Largest, exclusive: true },
            { text: qsTr("Name"), checked: panel.prefs.sort === Preferences.Name, exclusive: true }
        ]
        onTriggered: index => {
            panel.prefs.sort = [Preferences.Oldest, Preferences.Oldest, Preferences.Largest, Preferences.Name][index]
        }
    }
    PopupMenu {
        id: selectChoices
        objectName: "selectMenu"
        readonly property var months: [0, 1, 3, 6, 12]
        items: [
            { section: qsTr("Not Used In") },
            { text: qsTr("1 Month") },
            { text: qsTr("3 Months") },
            { text: qsTr("6 Months") },
            { text: qsTr("1 Year") },
            { separator: true },
            { text: qsTr("Select All") },
            { text: qsTr("Select None"), enabled: panel.hasSelection }
        ]
        onTriggered: index => {
            if (index >= 1 && index <= 4)
                panel.store.select(selectChoices.months[index], new Date())
            else if (index === 6)
                panel.store.selectAll()
            else if (index === 7)
                panel.store.selectNone()
        }
    }
    PopupMenu {
        id: rowChoices
        objectName: "rowMenu"
        property string modulesPath: ""
        property string projectPath: ""
        property string folderName: "node_modules"
        property bool deleting: false
        items: [
            { text: qsTr("Show in File Manager") },
            { text: qsTr("Copy Project Path") },
            { separator: true },
            { text: Format.removeAction(rowChoices.folderName, panel.prefs.useTrash),
              enabled: !rowChoices.deleting }
        ]
        onTriggered: index => {
            if (index === 0)
                panel.desktop.showInFileManager(rowChoices.modulesPath)
            else if (index === 1)
                panel.desktop.copyToClipboard(rowChoices.projectPath)
            else if (index === 3 && panel.menuRow >= 0)
                panel.requestDelete(panel.menuRow)
        }
    }

    ColumnLayout {
        id: column
        width: parent.width
        spacing: 0

        // Header: totals, subtitle, sort and rescan.
        RowLayout {
            id: header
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
                    // Nothing about sizes while there is nothing to size.
                    visible: panel.store.hasScanned && panel.store.projectCount > 0
                    spacing: 4
                    TextLabel {
                        id: total
                        objectName: "total"
                        pixelSize: 15
                        tabular: true
                        font.weight: Font.DemiBold
                        text: Format.byteCount(panel.store.totalSize)
                    }
                    TextLabel {
                        objectName: "count"
                        anchors.baseline: total.baseline
                        pixelSize: 12
                        secondary: true
                        text: Format.countText(panel.store.projectCount, panel.store.modulesOnly)
                    }
                }
                TextLabel {
                    objectName: "title"
                    visible: !panel.store.hasScanned
                    font.weight: Font.DemiBold
                    text: Format.lookingFor(panel.store.modulesOnly)
                }
                TextLabel {
                    objectName: "subtitle"
                    readonly property bool measuring: panel.store.hasScanned && panel.store.isScanning
                                                      && panel.store.measuredCount < panel.store.projectCount
                    Layout.fillWidth: true
                    pixelSize: 11
                    secondary: true
                    tabular: measuring
                    elide: measuring ? Text.ElideRight : Text.ElideMiddle
                    text: measuring ? Format.measuring(panel.store.measuredCount, panel.store.projectCount)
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
                onClicked: sortChoices.openBeside(sortButton)
            }
            Item {
                implicitWidth: 16
                implicitHeight: 16

                BusyIndicator {
                    objectName: "scanSpinner"
                    anchors.fill: parent
                    padding: 0
                    visible: panel.store.isScanning
                    // Only while it can be seen: a running indicator keeps the event loop awake.
                    running: visible && panel.Window.window !== null && panel.Window.window.visible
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

        CleanupBanner {
            id: banner
            objectName: "banner"
            visible: panel.hasFolders && result !== null && result !== undefined
            Layout.fillWidth: true
            Layout.leftMargin: 10
            Layout.rightMargin: 10
            Layout.bottomMargin: 6
            result: panel.store.lastCleanup
        }
        TextLabel {
            id: desktopNotice
            objectName: "desktopMessage"
            visible: panel.desktopMessage.length > 0
            Layout.fillWidth: true
            Layout.leftMargin: 14
            Layout.rightMargin: 14
            Layout.bottomMargin: 6
            pixelSize: 11.5
            color: Tints.orange(palette.window)
            wrapMode: Text.Wrap
            maximumLineCount: 3
            text: panel.desktopMessage
        }

        Divider {
            id: topDivider
            visible: panel.hasFolders
        }

        ListView {
            id: list
            objectName: "list"
            // Everything but the list, to bound the list by the height the screen leaves.
            readonly property real chrome: (header.visible ? header.implicitHeight + 20 : 0)
                                           + (banner.visible ? banner.implicitHeight + 6 : 0)
                                           + (desktopNotice.visible ? desktopNotice.implicitHeight + 6 : 0)
                                           + 2 + footerArea.implicitHeight
            readonly property real natural: (Metrics.rowHeight + Metrics.rowSpacing) * count + 2 * Metrics.listMargin
            visible: panel.hasFolders && count > 0
            Layout.fillWidth: true
            Layout.preferredHeight: Math.min(natural, Metrics.listMaxHeight,
                                             Math.max(Metrics.listMinHeight, panel.heightLimit - chrome))
            // The rows exist only while the panel is shown: a closed one gives their memory back.
            model: panel.actions.shown ? panel.store.rows : null
            spacing: Metrics.rowSpacing
            // Rows are made as they scroll into view, none ahead: each is a dozen controls, and
            // the memory they take would stay with the application after the panel closes.
            cacheBuffer: 0
            topMargin: Metrics.listMargin
            bottomMargin: Metrics.listMargin
            leftMargin: Metrics.listMargin
            rightMargin: Metrics.listMargin
            clip: true
            activeFocusOnTab: true
            keyNavigationEnabled: true
            currentIndex: -1
            boundsBehavior: Flickable.StopAtBounds
            highlightFollowsCurrentItem: false
            Accessible.role: Accessible.List
            Accessible.name: panel.store.modulesOnly ? qsTr("node_modules folders") : qsTr("Rebuildable folders")
            ScrollBar.vertical: ScrollBar {
                policy: ScrollBar.AsNeeded
            }

            // Rows stay where they are under the pointer while sizes arrive: a row must not move
            // away between aiming at it and the click. Sizes still show; the order catches up
            // when the pointer leaves.
            HoverHandler {
                id: listHover
            }
            Binding {
                target: panel.store.rows
                property: "holdOrder"
                value: listHover.hovered && panel.visible
            }

            onActiveFocusChanged: if (activeFocus && currentIndex < 0 && count > 0) currentIndex = 0
            Keys.onSpacePressed: if (currentIndex >= 0) panel.store.rows.toggle(currentIndex)
            Keys.onMenuPressed: if (currentItem) list.menuAtCentre(currentItem)
            Keys.onPressed: event => {
                // Delete on the focused row asks about that row alone; the ticked set is the
                // footer button's.
                if ((event.key === Qt.Key_Delete || event.key === Qt.Key_Backspace) && currentIndex >= 0
                        && !panel.isConfirming) {
                    panel.requestDelete(currentIndex)
                    event.accepted = true
                }
            }

            // What the rows need of the panel. The delegate reaches it through ListView.view,
            // never through the panel's ids (a delegate is a component of its own).
            readonly property real largest: panel.store.largestSize
            readonly property bool useTrash: panel.prefs.useTrash
            readonly property date now: panel.now
            function toggle(row: int) {
                panel.store.rows.toggle(row)
            }
            function deleteRow(row: int) {
                panel.requestDelete(row)
            }
            function show(path: string) {
                panel.desktop.showInFileManager(path)
            }
            function openMenu(row: var, x: real, y: real) {
                panel.menuRow = row.index
                rowChoices.modulesPath = row.modulesPath
                rowChoices.projectPath = row.projectPath
                rowChoices.folderName = row.folderName
                rowChoices.deleting = row.isDeleting
                rowChoices.openAt(row, x, y)
            }
            function menuAtCentre(row: var) {
                openMenu(row, row.width / 2, row.height / 2)
            }

            delegate: ProjectRow {
                id: row
                // The list above, untyped: Qt 6.4's tooling knows it only as a ListView.
                readonly property var rows: ListView.view
                width: ListView.view.width - 2 * Metrics.listMargin
                largest: rows.largest
                useTrash: rows.useTrash
                now: rows.now
                current: ListView.isCurrentItem && ListView.view.activeFocus
                onToggleRequested: rows.toggle(row.index)
                onDeleteRequested: rows.deleteRow(row.index)
                onShowRequested: rows.show(row.modulesPath)
                onMenuRequested: (x, y) => rows.openMenu(row, x, y)
            }
        }

        AllClean {
            objectName: "allClean"
            visible: panel.hasFolders && list.count === 0 && panel.store.hasScanned && !panel.store.isScanning
            Layout.fillWidth: true
            folders: panel.prefs.folders
            unreadable: panel.store.unreadableRoots
            modulesOnly: panel.store.modulesOnly
        }
        Searching {
            objectName: "searching"
            visible: panel.hasFolders && list.count === 0 && (!panel.store.hasScanned || panel.store.isScanning)
            Layout.fillWidth: true
        }
        NoFolders {
            objectName: "noFolders"
            visible: !panel.hasFolders
            modulesOnly: panel.prefs.modulesOnly
            Layout.fillWidth: true
            onChoose: panel.actions.chooseFolder()
        }

        Divider {}

        // Footer: the confirmation, or the selection and the main buttons.
        Item {
            id: footerArea
            Layout.fillWidth: true
            implicitHeight: (confirmation.visible ? confirmation.implicitHeight : footer.implicitHeight) + 20

            ColumnLayout {
                id: confirmation
                objectName: "confirmation"
                visible: panel.showsConfirmation
                anchors.fill: parent
                anchors.leftMargin: 14
                anchors.rightMargin: 14
                anchors.topMargin: 10
                anchors.bottomMargin: 10
                spacing: 8

                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2
                    TextLabel {
                        objectName: "question"
                        Layout.fillWidth: true
                        font.weight: Font.DemiBold
                        wrapMode: Text.Wrap
                        maximumLineCount: 3
                        text: Format.confirmTitle(panel.store.selectedCount, panel.prefs.useTrash,
                                                  panel.showsConfirmation ? panel.store.rows.selectedName() : "",
                                                  panel.showsConfirmation ? panel.store.rows.selectedFolderName() : "",
                                                  panel.store.modulesOnly)
                    }
                    TextLabel {
                        objectName: "explanation"
                        Layout.fillWidth: true
                        pixelSize: 11.5
                        secondary: true
                        wrapMode: Text.WordWrap
                        maximumLineCount: 100
                        text: Format.confirmExplanation(panel.store.selectedSize, panel.prefs.useTrash,
                                                        panel.store.selectedCommands)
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
                id: footer
                objectName: "footer"
                visible: !panel.showsConfirmation
                anchors.fill: parent
                anchors.leftMargin: 14
                anchors.rightMargin: 14
                anchors.topMargin: 10
                anchors.bottomMargin: 10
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
                    onClicked: selectChoices.openBeside(selectButton)

                    TextLabel {
                        anchors.right: parent.right
                        anchors.rightMargin: 6
                        anchors.verticalCenter: parent.verticalCenter
                        text: "▾"
                        pixelSize: 10
                        secondary: true
                    }
                }
                TextLabel {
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
                    onClicked: panel.actions.openSettings()
                }
                IconButton {
                    objectName: "quitButton"
                    visible: !panel.hasSelection
                    symbol: "power"
                    tip: qsTr("Quit Tidbin")
                    side: 20
                    onClicked: panel.actions.quit()
                }
            }
        }
    }
}
