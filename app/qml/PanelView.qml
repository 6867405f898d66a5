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
    // How tall the window may be (for a tray popup, the room beside the icon); the list gives
    // up rows first. The panel grows to two thirds of it before its list scrolls, and never
    // stops short of the list's usual height while the room allows.
    property real heightLimit: 1e6

    // The footer shows the delete confirmation: about the ticked rows, or about the model's
    // askedRow alone when `asksOneRow`. Neither the question nor its Cancel changes the ticks.
    property bool isConfirming: false
    property bool asksOneRow: false
    // The question deletes outright whatever useTrash says (the Trash refused the folders).
    property bool outright: false
    readonly property bool trashes: prefs.useTrash && !outright
    // The time ages are measured from; refreshed every minute while the panel is shown.
    property date now: new Date()
    // What the desktop could not do, shown above the list until the panel closes.
    property string desktopMessage: ""
    // The row a Shift-click ticks from: the last one ticked or unticked by hand.
    property int anchorRow: -1

    // The menus, for tests.
    readonly property alias sortMenu: sortChoices
    readonly property alias selectMenu: selectChoices
    readonly property alias rowMenu: rowChoices

    readonly property Preferences prefs: store.prefs
    readonly property bool hasFolders: prefs.folders.length > 0
    readonly property bool hasSelection: store.selectedCount > 0
    readonly property bool showsConfirmation: isConfirming && (asksOneRow ? store.rows.askedRow >= 0 : hasSelection)
    // The asked row's texts; re-read as its size comes in.
    readonly property var asked: asksOneRow ? store.rows.asked : ({})

    function confirm() {
        if (asksOneRow)
            store.rows.deleteAsked()
        else if (outright)
            store.deleteSelectedOutright()
        else
            store.deleteSelected()
        isConfirming = false
    }
    function cancel() {
        isConfirming = false
    }
    // The ticked rows (the footer's button).
    function askAboutTicked() {
        asksOneRow = false
        outright = false
        store.rows.ask(-1)
        isConfirming = true
    }
    // One row alone (its menu), whatever is ticked.
    function askAbout(row: int) {
        if (row < 0)
            return
        store.rows.ask(row)
        asksOneRow = true
        isConfirming = true
    }
    // The folders the Trash refused, deleted outright once confirmed.
    function askToDeleteFailures() {
        store.selectLastFailures()
        if (!hasSelection)
            return
        asksOneRow = false
        store.rows.ask(-1)
        outright = true
        isConfirming = true
    }
    // Delete: the ticked rows when any are, else the focused one.
    function deletePressed(row: int) {
        if (hasSelection)
            askAboutTicked()
        else
            askAbout(row)
    }
    // A click on a row's box; with Shift, every row from the last one clicked is ticked.
    function clickRow(row: int, shift: bool) {
        if (shift && anchorRow >= 0 && anchorRow < store.projectCount)
            store.rows.tickRange(anchorRow, row)
        else
            store.rows.toggle(row)
        anchorRow = row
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
    onIsConfirmingChanged: if (!isConfirming) {
        asksOneRow = false
        outright = false
        store.rows.ask(-1)
    }

    Shortcut {
        sequences: ["Escape"]
        enabled: panel.showsConfirmation
        onActivated: panel.cancel()
    }
    Shortcut {
        sequences: ["Return", "Enter"]
        enabled: panel.showsConfirmation
        onActivated: panel.confirm()
    }

    Connections {
        target: panel.store
        function onSelectedCountChanged() {
            if (panel.store.selectedCount === 0 && !panel.asksOneRow)
                panel.isConfirming = false
        }
    }
    // The keys work on the list as soon as the panel opens (once its rows are back).
    Connections {
        target: panel.actions
        function onShownChanged() {
            if (panel.actions.shown)
                focusList.restart()
        }
    }
    Timer {
        id: focusList
        interval: 0
        onTriggered: {
            if (panel.actions.shown && list.visible)
                list.forceActiveFocus()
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
            { text: qsTr("Least Recently Used"), checked: panel.prefs.sort === Preferences.Oldest, exclusive: true,
              action: () => panel.prefs.sort = Preferences.Oldest },
            { text: qsTr("Largest"), checked: panel.prefs.sort === Preferences.Largest, exclusive: true,
              action: () => panel.prefs.sort = Preferences.Largest },
            { text: qsTr("Name"), checked: panel.prefs.sort === Preferences.Name, exclusive: true,
              action: () => panel.prefs.sort = Preferences.Name }
        ]
    }
    PopupMenu {
        id: selectChoices
        objectName: "selectMenu"
        function unusedFor(months: int) {
            panel.store.select(months, new Date())
        }
        items: [
            { section: qsTr("Not Used In") },
            { text: qsTr("1 Month"), action: () => selectChoices.unusedFor(1) },
            { text: qsTr("3 Months"), action: () => selectChoices.unusedFor(3) },
            { text: qsTr("6 Months"), action: () => selectChoices.unusedFor(6) },
            { text: qsTr("1 Year"), action: () => selectChoices.unusedFor(12) },
            { separator: true },
            { text: qsTr("Select All"), action: () => panel.store.selectAll() },
            { text: qsTr("Select None"), enabled: panel.hasSelection, action: () => panel.store.selectNone() }
        ]
    }
    PopupMenu {
        id: rowChoices
        objectName: "rowMenu"
        property int row: -1
        property string folderPath: ""
        property string projectPath: ""
        property string folderName: "node_modules"
        property bool deleting: false
        items: [
            { text: qsTr("Show in File Manager"), action: () => panel.desktop.showInFileManager(rowChoices.folderPath) },
            { text: qsTr("Copy Project Path"), action: () => panel.desktop.copyToClipboard(rowChoices.projectPath) },
            { separator: true },
            { text: Format.removeAction(rowChoices.folderName, panel.prefs.useTrash),
              enabled: !rowChoices.deleting, action: () => panel.askAbout(rowChoices.row) }
        ]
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
                        text: Format.countText(panel.store.projectCount, panel.store.onlyNodeKind)
                    }
                }
                TextLabel {
                    objectName: "title"
                    visible: !panel.store.hasScanned
                    font.weight: Font.DemiBold
                    text: Format.lookingFor(panel.store.onlyNodeKind)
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
            onDeleteInstead: panel.askToDeleteFailures()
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
            Layout.preferredHeight: Math.min(natural, Math.max(Metrics.listMinHeight, Math.min(
                panel.heightLimit - chrome, Math.max(Metrics.listMaxHeight, panel.heightLimit * 2 / 3 - chrome))))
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
            Accessible.name: panel.store.onlyNodeKind ? qsTr("node_modules folders") : qsTr("Rebuildable folders")
            ScrollBar.vertical: ScrollBar {
                policy: ScrollBar.AsNeeded
            }

            // Rows stay where they are under the pointer while sizes arrive: a row must not move
            // away between aiming at it and the click. Sizes still show; the order settles when
            // the pointer leaves or the measuring ends, the row under the pointer kept in place.
            HoverHandler {
                id: listHover
            }
            Binding {
                target: panel.store.rows
                property: "holdOrder"
                value: listHover.hovered && panel.visible && panel.store.isScanning
            }
            // The row under the pointer, by its folder, and how far it is from the list's top.
            property string heldPath: ""
            property real heldOffset: 0
            function noteHeldRow() {
                const item = itemAt(listHover.point.position.x, listHover.point.position.y + contentY) as ProjectRow
                heldPath = item ? item.folderPath : ""
                heldOffset = item ? item.y - contentY : 0
            }
            Connections {
                target: panel.store.rows
                function onHoldOrderChanged() {
                    if (panel.store.rows.holdOrder)
                        return
                    if (list.heldPath === "" || !listHover.hovered)
                        return
                    const row = panel.store.rows.rowOfFolder(list.heldPath)
                    list.heldPath = ""
                    if (row < 0)
                        return
                    list.forceLayout()
                    list.positionViewAtIndex(row, ListView.Beginning)
                    const top = list.originY - list.topMargin
                    const bottom = Math.max(top, list.contentHeight + list.originY + list.bottomMargin - list.height)
                    list.contentY = Math.min(bottom, Math.max(top, list.contentY - list.heldOffset))
                }
                function onLayoutAboutToBeChanged() {
                    if (listHover.hovered)
                        list.noteHeldRow()
                }
            }

            // The rows that fit in the list's height, for Page Up and Page Down.
            readonly property int pageRows: Math.max(1, Math.floor((height - topMargin - bottomMargin)
                                                                  / (Metrics.rowHeight + Metrics.rowSpacing)))
            function moveTo(row: int) {
                if (count > 0)
                    currentIndex = Math.max(0, Math.min(count - 1, row))
            }
            // The focused row is always in view.
            onCurrentIndexChanged: if (currentIndex >= 0) positionViewAtIndex(currentIndex, ListView.Contain)
            onActiveFocusChanged: if (activeFocus && currentIndex < 0 && count > 0) currentIndex = 0
            Keys.onSpacePressed: if (currentIndex >= 0) panel.clickRow(currentIndex, false)
            Keys.onMenuPressed: if (currentItem) list.menuAtCentre(currentItem)
            Keys.onPressed: event => {
                if (event.matches(StandardKey.SelectAll)) {
                    panel.store.selectAll()
                } else if (event.key === Qt.Key_Home) {
                    moveTo(0)
                } else if (event.key === Qt.Key_End) {
                    moveTo(count - 1)
                } else if (event.key === Qt.Key_PageUp) {
                    moveTo(currentIndex - pageRows)
                } else if (event.key === Qt.Key_PageDown) {
                    moveTo(currentIndex + pageRows)
                } else if ((event.key === Qt.Key_Delete || event.key === Qt.Key_Backspace) && currentIndex >= 0
                           && !panel.isConfirming) {
                    panel.deletePressed(currentIndex)
                } else {
                    return
                }
                event.accepted = true
            }

            // What the rows need of the panel. The delegate reaches it through ListView.view,
            // never through the panel's ids (a delegate is a component of its own).
            readonly property real largest: panel.store.largestSize
            readonly property bool useTrash: panel.prefs.useTrash
            readonly property date now: panel.now
            function click(row: int, shift: bool) {
                // The keys act where the mouse did: Delete then asks about what was ticked.
                currentIndex = row
                forceActiveFocus()
                panel.clickRow(row, shift)
            }
            function deleteRow(row: int) {
                panel.askAbout(row)
            }
            function show(path: string) {
                panel.desktop.showInFileManager(path)
            }
            function openMenu(row: var, x: real, y: real) {
                rowChoices.row = row.index
                rowChoices.folderPath = row.folderPath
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
                onToggleRequested: shift => rows.click(row.index, shift)
                onDeleteRequested: rows.deleteRow(row.index)
                onShowRequested: rows.show(row.folderPath)
                onMenuRequested: (x, y) => rows.openMenu(row, x, y)
            }
        }

        AllClean {
            objectName: "allClean"
            visible: panel.hasFolders && list.count === 0 && panel.store.hasScanned && !panel.store.isScanning
            Layout.fillWidth: true
            folders: panel.prefs.folders
            unreadable: panel.store.unreadableRoots
            prefs: panel.prefs
            onlyNodeKind: panel.store.onlyNodeKind
        }
        Searching {
            objectName: "searching"
            visible: panel.hasFolders && list.count === 0 && (!panel.store.hasScanned || panel.store.isScanning)
            Layout.fillWidth: true
        }
        NoFolders {
            objectName: "noFolders"
            visible: !panel.hasFolders
            onlyNodeKind: panel.prefs.onlyNodeKind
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
                        text: panel.asksOneRow
                              ? Format.confirmTitle(1, panel.trashes, panel.asked.name ?? "",
                                                    panel.asked.folderName ?? "", panel.store.onlyNodeKind)
                              : Format.confirmTitle(panel.store.selectedCount, panel.trashes,
                                                    panel.showsConfirmation ? panel.store.rows.selectedName() : "",
                                                    panel.showsConfirmation ? panel.store.rows.selectedFolderName() : "",
                                                    panel.store.onlyNodeKind)
                    }
                    TextLabel {
                        objectName: "explanation"
                        Layout.fillWidth: true
                        pixelSize: 11.5
                        secondary: true
                        wrapMode: Text.WordWrap
                        maximumLineCount: 100
                        text: panel.asksOneRow
                              ? Format.confirmExplanation(panel.asked.size ?? 0, panel.trashes,
                                                          panel.asked.commands ?? [], 1)
                              : Format.confirmExplanation(panel.store.selectedSize, panel.trashes,
                                                          panel.store.selectedCommands, panel.store.selectedCount)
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
                        onClicked: panel.cancel()
                    }
                    ProminentButton {
                        objectName: "confirmButton"
                        destructive: true
                        text: panel.trashes ? qsTr("Move to Trash") : qsTr("Delete")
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
                    onClicked: panel.askAboutTicked()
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
