import QtQuick
import QtTest
import Tidbin
import TidbinTest

// The panel over real stores on temporary folders: each state, the confirmation, the list.
TestCase {
    id: testCase
    name: "PanelView"
    when: windowShown
    visible: true
    width: 400
    height: 800

    Component {
        id: panelComponent
        PanelView {}
    }
    ViewActions {
        id: actions
    }

    // Stores go before the next test, after the panels over them.
    function init() {
        Fixture.reset()
    }

    function makePanel(store) {
        const panel = createTemporaryObject(panelComponent, testCase,
                                            { store: store, desktop: Fixture.desktop, actions: actions })
        verify(panel)
        return panel
    }
    function names(count) {
        const result = []
        for (let i = 0; i < count; ++i)
            result.push("project-" + (i < 10 ? "0" : "") + i)
        return result
    }
    // A panel over `count` projects, scanned to the end.
    function scannedPanel(count) {
        const store = Fixture.make(names(count))
        verify(Fixture.scanToEnd(store))
        const panel = makePanel(store)
        const list = findChild(panel, "list")
        tryCompare(list, "count", count)
        list.forceLayout()
        waitForRendering(list)
        return panel
    }
    function shown(panel, objectName) {
        const item = findChild(panel, objectName)
        verify(item, objectName)
        return item.visible
    }

    function test_noFolders() {
        const panel = makePanel(Fixture.make([], false))
        verify(shown(panel, "noFolders"))
        verify(!shown(panel, "header"))
        verify(!shown(panel, "list"))
        verify(!shown(panel, "selectButton"))
        verify(shown(panel, "settingsButton"))
        verify(shown(panel, "quitButton"))
        const chosen = signalSpy.createObject(panel, { target: actions, signalName: "chooseFolder" })
        mouseClick(findChild(panel, "chooseButton"))
        compare(chosen.count, 1)
    }

    function test_searchingBeforeTheFirstDiscovery() {
        const store = Fixture.make(names(2))
        Fixture.gate(store, "discovery")
        store.scan()
        const panel = makePanel(store)
        compare(findChild(panel, "title").text, "Looking for node_modules…")
        verify(shown(panel, "title"))
        compare(findChild(panel, "subtitle").text, Format.folderList([Fixture.folder(store)]))
        verify(shown(panel, "searching"))
        verify(!shown(panel, "allClean"))
        verify(shown(panel, "scanSpinner"))
        verify(!shown(panel, "scanButton"))
        Fixture.openAll(store)
        tryCompare(findChild(panel, "list"), "count", 2)
        tryCompare(store, "isScanning", false)
        verify(shown(panel, "scanButton"))
        verify(!shown(panel, "title"))
    }

    function test_measuringThreeOfTen() {
        const store = Fixture.make(names(10))
        Fixture.gate(store, "measure")
        store.scan()
        tryCompare(store, "hasScanned", true)
        verify(Fixture.releaseMeasurements(store, 3))
        const panel = makePanel(store)
        const subtitle = findChild(panel, "subtitle")
        compare(subtitle.text, "Measuring 3 of 10…")
        compare(subtitle.font.family, Format.tabularFamily)
        compare(findChild(panel, "count").text, "in 10 node_modules")
        Fixture.openAll(store)
        tryCompare(store, "isScanning", false)
        compare(subtitle.text, Format.folderList([Fixture.folder(store)]))
    }

    function test_rowsAndTotals() {
        const panel = scannedPanel(3)
        verify(shown(panel, "list"))
        verify(!shown(panel, "searching"))
        verify(!shown(panel, "allClean"))
        compare(findChild(panel, "total").text, Format.byteCount(panel.store.totalSize))
        compare(findChild(panel, "count").text, "in 3 node_modules")
        verify(shown(panel, "selectButton"))
    }

    // A panel whose window is closed makes no rows; they come back when it shows again.
    function test_rowsOnlyWhileShown() {
        const panel = scannedPanel(3)
        const list = findChild(panel, "list")
        actions.shown = false
        try {
            compare(list.count, 0)
            compare(panel.store.projectCount, 3)
        } finally {
            actions.shown = true
        }
        compare(list.count, 3)
    }

    function test_allCleanAndAScanWithNoRows() {
        const store = Fixture.make([])
        verify(Fixture.scanToEnd(store))
        const panel = makePanel(store)
        verify(shown(panel, "allClean"))
        verify(!shown(panel, "searching"))
        // Nothing about sizes when there is nothing ("Zero KB in 0 node_modules").
        verify(!findChild(panel, "total").parent.visible)
        compare(findChild(panel, "foldersText").text,
                "No node_modules in " + Format.abbreviate(Fixture.folder(store)) + ".")
        verify(!shown(panel, "selectButton"))

        Fixture.gate(store, "discovery")
        store.scan()
        verify(shown(panel, "searching"))
        verify(!shown(panel, "allClean"))
        Fixture.openAll(store)
        tryCompare(store, "isScanning", false)
    }

    // A folder that could not be searched is named, and the panel does not claim "All clean".
    function test_anUnreadableFolderIsNamed() {
        const store = Fixture.make([])
        const missing = Fixture.folder(store) + "/gone"
        verify(store.prefs.addFolders([missing]))
        verify(Fixture.scanToEnd(store))
        const panel = makePanel(store)
        verify(shown(panel, "allClean"))
        compare(store.unreadableRoots, [missing])
        compare(findChild(panel, "allCleanHeadline").text, "Nothing found")
        compare(findChild(panel, "foldersText").text,
                "No node_modules in " + Format.abbreviate(Fixture.folder(store)) + ".")
        verify(shown(panel, "unreadableText"))
        compare(findChild(panel, "unreadableText").text, Format.abbreviate(missing) + " no longer exists.")

        verify(store.prefs.removeFolder(missing))
        verify(Fixture.scanToEnd(store))
        compare(findChild(panel, "allCleanHeadline").text, "All clean")
        verify(!shown(panel, "unreadableText"))
    }

    // A panel over `count` projects whose sizes are still being measured, in Largest order.
    function measuringPanel(count) {
        const store = Fixture.make(names(count))
        store.prefs.sort = Preferences.Largest
        Fixture.gate(store, "measure")
        store.scan()
        tryCompare(store, "hasScanned", true)
        const panel = makePanel(store)
        const list = findChild(panel, "list")
        tryCompare(list, "count", count)
        list.forceLayout()
        waitForRendering(list)
        return panel
    }

    // A stored symbolic link says what it is and offers the folder it reaches; one chosen now
    // is stored as that folder.
    function test_aStoredLinkOffersItsTarget() {
        const store = Fixture.make([])
        const code = Fixture.folder(store)
        const link = code + "-link"
        verify(Fixture.symlink(code, link))
        verify(store.prefs.removeFolder(code))
        // Chosen now, the link is stored as its folder.
        verify(store.prefs.addFolders([link]))
        compare(store.prefs.folders, [code])
        verify(store.prefs.removeFolder(code))
        // One stored before its folder was there (or by an older version) stays a link.
        const real = code + "-real"
        const later = code + "-later"
        verify(Fixture.symlink(real, later))
        verify(store.prefs.addFolders([later]))
        verify(Fixture.mkdir(real))
        compare(store.prefs.folders, [later])
        verify(Fixture.scanToEnd(store))
        const panel = makePanel(store)
        compare(findChild(panel, "unreadableText").text,
                Format.abbreviate(later) + " is a symbolic link (to " + Format.abbreviate(real)
                + "), which the search doesn’t follow.")
        const use = findChild(panel, "useTarget")
        verify(use && use.visible)
        mouseClick(use)
        compare(store.prefs.folders, [real])
    }

    // The order holds while the pointer is over the rows, and follows the sizes once it leaves.
    function test_orderHoldsUnderThePointer() {
        const panel = measuringPanel(3)
        const list = findChild(panel, "list")
        verify(!panel.store.rows.holdOrder)
        mouseMove(list, list.width / 2, 20)
        tryCompare(panel.store.rows, "holdOrder", true)
        mouseMove(testCase, testCase.width - 2, testCase.height - 2)
        tryCompare(panel.store.rows, "holdOrder", false)
        Fixture.openAll(panel.store)
        tryCompare(panel.store, "isScanning", false)
    }

    // Measuring that ends with the pointer over the rows settles the order there and then.
    function test_orderSettlesWhenMeasuringEnds() {
        const panel = measuringPanel(4)
        const store = panel.store
        const list = findChild(panel, "list")
        mouseMove(list, list.width / 2, 70)
        tryCompare(store.rows, "holdOrder", true)
        const under = list.itemAt(list.width / 2, 70 + list.contentY).folderPath
        Fixture.openAll(store)
        tryCompare(store, "isScanning", false)
        compare(store.rows.holdOrder, false)
        // Still the same folder under the pointer.
        compare(list.itemAt(list.width / 2, 70 + list.contentY).folderPath, under)
    }

    function test_listHeights_data() {
        return [
            { tag: "1 row", count: 1, limit: 1000, height: 59 },
            { tag: "9 rows", count: 9, limit: 1000, height: 435 },
            { tag: "12 rows, short screen", count: 12, limit: 600, height: 470 },
            { tag: "12 rows", count: 12, limit: 1000, height: 576 },
            // Two thirds of a 1000-pixel screen at 1x.
            { tag: "40 rows", count: 40, limit: 1000, panel: 667 },
            // At 2x over a bottom tray: all the room there is, never more.
            { tag: "40 rows, 2x", count: 40, limit: 484, panel: 484 },
        ]
    }
    function test_listHeights(data) {
        const panel = scannedPanel(data.count)
        panel.heightLimit = data.limit
        const list = findChild(panel, "list")
        if (data.height !== undefined) {
            tryCompare(list, "height", data.height)
            // Only the short screen makes the rows scroll.
            compare(list.contentHeight + 12 > list.height + 1, data.limit < 1000)
        } else {
            tryVerify(() => panel.implicitHeight <= data.panel && panel.implicitHeight > data.panel - 10,
                      1000, "panel " + panel.implicitHeight)
            verify(list.contentHeight + 12 > list.height)
        }
    }

    function test_confirmationTextsFollowUseTrash() {
        const panel = scannedPanel(3)
        const store = panel.store
        store.selectAll()
        const size = Format.byteCount(store.selectedSize)
        compare(findChild(panel, "summary").text, "3 selected · " + size)
        compare(findChild(panel, "deleteButton").text, "Delete…")
        mouseClick(findChild(panel, "deleteButton"))
        verify(shown(panel, "confirmation"))
        verify(!shown(panel, "footer"))
        compare(findChild(panel, "question").text, "Delete 3 node_modules?")
        compare(findChild(panel, "explanation").text,
                "This frees " + size + " right away. Your code isn’t touched; npm install brings them back.")
        compare(findChild(panel, "confirmButton").text, "Delete")

        store.prefs.useTrash = true
        compare(findChild(panel, "question").text, "Move 3 node_modules to the Trash?")
        compare(findChild(panel, "explanation").text,
                size + " comes back when you empty the Trash. Your code isn’t touched; npm install brings them back.")
        compare(findChild(panel, "confirmButton").text, "Move to Trash")

        mouseClick(findChild(panel, "cancelButton"))
        verify(!shown(panel, "confirmation"))
        compare(findChild(panel, "deleteButton").text, "Move to Trash…")
    }

    function test_selectionChangesWhileConfirming() {
        const panel = scannedPanel(3)
        const store = panel.store
        store.selectAll()
        panel.isConfirming = true
        store.rows.toggle(0)
        verify(shown(panel, "confirmation"))
        compare(findChild(panel, "question").text, "Delete 2 node_modules?")
        store.selectNone()
        verify(!shown(panel, "confirmation"))
        verify(!panel.isConfirming)
        store.selectAll()
        verify(!shown(panel, "confirmation"))
    }

    // A row's own request (its menu) asks about that row alone; neither the question nor its
    // Cancel changes the ticks, and confirming removes that row alone.
    function test_rowDeleteRequestKeepsTheTicks() {
        const panel = scannedPanel(4)
        const store = panel.store
        const list = findChild(panel, "list")
        store.rows.toggle(0)
        store.rows.toggle(1)
        store.rows.toggle(2)
        const row = list.itemAtIndex(3)
        const name = row.name
        row.menuRequested(10, 10)
        panel.rowMenu.trigger(3)
        verify(shown(panel, "confirmation"))
        compare(store.selectedCount, 3)
        verify(!row.isSelected)
        // One project: the question names it.
        compare(findChild(panel, "question").text, "Delete " + name + "’s node_modules?")
        compare(findChild(panel, "explanation").text,
                "This frees " + Format.byteCount(row.size) + " right away. Your code isn’t touched; "
                + "npm install brings it back.")
        store.prefs.useTrash = true
        compare(findChild(panel, "question").text, "Move " + name + "’s node_modules to the Trash?")
        mouseClick(findChild(panel, "cancelButton"))
        verify(!shown(panel, "confirmation"))
        compare(store.selectedCount, 3)
        compare(store.rows.askedRow, -1)

        row.deleteRequested()
        mouseClick(findChild(panel, "confirmButton"))
        tryCompare(list, "count", 3)
        compare(store.selectedCount, 3)
        for (let i = 0; i < 3; ++i)
            verify(list.itemAtIndex(i).name !== name)
        tryCompare(store, "isScanning", false)
    }

    // The menus are real popup windows (PopupMenu): their entries, and what each does.
    function test_selectMenu() {
        const panel = scannedPanel(3)
        const store = panel.store
        const menu = panel.selectMenu
        compare(menu.items[0].section, "Not Used In")
        compare(menu.items[7].text, "Select None")
        compare(menu.items[7].enabled, false)
        menu.openBeside(findChild(panel, "selectButton"))
        verify(menu.isOpen)
        menu.trigger(6)
        verify(!menu.isOpen)
        compare(store.selectedCount, 3)
        compare(menu.items[7].enabled, true)
        menu.trigger(7)
        compare(store.selectedCount, 0)
        // A heading is no entry.
        menu.trigger(0)
        compare(store.selectedCount, 0)
    }
    // Each entry carries its own action: an entry added before the others shifts nothing.
    function test_menuEntriesCarryTheirActions() {
        const panel = scannedPanel(3)
        const store = panel.store
        const menu = panel.selectMenu
        store.selectAll()
        menu.items = [{ text: "Added" }].concat(menu.items)
        const at = text => menu.items.findIndex(item => item.text === text)
        menu.trigger(at("Added"))
        compare(store.selectedCount, 3)
        menu.trigger(at("Select None"))
        compare(store.selectedCount, 0)
        menu.trigger(at("Select All"))
        compare(store.selectedCount, 3)
    }
    function test_sortMenuIsOneChoice() {
        const panel = scannedPanel(2)
        const menu = panel.sortMenu
        compare(menu.items[0].section, "Sort By")
        for (let i = 1; i <= 3; ++i)
            verify(menu.items[i].exclusive)
        verify(menu.items[1].checked)
        menu.trigger(2)
        compare(panel.prefs.sort, Preferences.Largest)
        verify(menu.items[2].checked && !menu.items[1].checked && !menu.items[3].checked)
        menu.trigger(3)
        compare(panel.prefs.sort, Preferences.Name)
    }

    function test_deletingRowThenBanner() {
        const panel = scannedPanel(2)
        const store = panel.store
        const list = findChild(panel, "list")
        Fixture.gate(store, "remove")
        store.rows.toggle(0)
        const path = list.itemAtIndex(0).folderPath
        panel.isConfirming = true
        mouseClick(findChild(panel, "confirmButton"))
        verify(!panel.isConfirming)
        verify(Fixture.waitRemovals(store, 1))
        const row = list.itemAtIndex(0).folderPath === path ? list.itemAtIndex(0) : list.itemAtIndex(1)
        tryCompare(row, "isDeleting", true)
        mouseClick(row, row.width / 2, row.height / 2)
        compare(store.selectedCount, 0)

        Fixture.openAll(store)
        tryCompare(list, "count", 1)
        tryVerify(() => shown(panel, "banner"))
        const banner = findChild(panel, "banner")
        compare(findChild(banner, "detail").text, "Deleted 1 node_modules.")
    }

    function test_partialFailureBanner() {
        const panel = scannedPanel(3)
        const store = panel.store
        Fixture.failRemovalOf(store, ["project-01"])
        store.selectAll()
        verify(Fixture.deleteToEnd(store))
        tryVerify(() => shown(panel, "banner"))
        const banner = findChild(panel, "banner")
        compare(banner.ok, false)
        compare(findChild(banner, "failures").text, "Couldn’t delete: project-01")
        compare(findChild(banner, "detail").text, "Deleted 2 node_modules.")
        compare(findChild(banner, "reason").text, "project-01: refused.")
        verify(!findChild(banner, "deleteInstead").visible)
        tryCompare(store, "isScanning", false)
    }

    // Folders the Trash refused are named as such, and can be deleted outright instead.
    function test_trashFailureOffersToDelete() {
        const panel = scannedPanel(3)
        const store = panel.store
        store.prefs.useTrash = true
        Fixture.failRemovalOf(store, ["project-01"])
        store.rows.toggle(1)
        verify(Fixture.deleteToEnd(store))
        tryVerify(() => shown(panel, "banner"))
        const banner = findChild(panel, "banner")
        compare(findChild(banner, "failures").text, "Couldn’t move to the Trash: project-01")
        compare(findChild(banner, "reason").text,
                "project-01: refused. The Trash can’t take it here; it can be deleted instead.")
        const button = findChild(banner, "deleteInstead")
        verify(button.visible)
        tryCompare(store, "isScanning", false)
        mouseClick(button)
        verify(shown(panel, "confirmation"))
        compare(findChild(panel, "question").text, "Delete project-01’s node_modules?")
        compare(findChild(panel, "confirmButton").text, "Delete")
        keyClick(Qt.Key_Escape)
        verify(!shown(panel, "confirmation"))
        verify(!panel.outright)
    }

    function test_desktopActions() {
        const panel = scannedPanel(1)
        const row = findChild(panel, "list").itemAtIndex(0)
        row.showRequested()
        compare(Fixture.desktop.shown[Fixture.desktop.shown.length - 1], row.folderPath)
        row.menuRequested(10, 10)
        verify(panel.rowMenu.isOpen)
        panel.rowMenu.trigger(1)
        compare(Fixture.desktop.shown[Fixture.desktop.shown.length - 1], row.folderPath)
        compare(Fixture.desktop.copied[Fixture.desktop.copied.length - 1], row.projectPath)
        verify(row.folderPath.endsWith("/project-00/node_modules"))
        verify(row.projectPath.endsWith("/project-00"))
    }

    // Delete asks about the ticked rows when any are ticked, else about the focused row; a
    // question and its Cancel leave the ticks as they were.
    // Opening the panel puts the keyboard on the list: no Tab first.
    function test_theListHasTheKeysWhenThePanelOpens() {
        const panel = scannedPanel(3)
        const list = findChild(panel, "list")
        actions.shown = false
        actions.shown = true
        tryVerify(() => list.activeFocus)
        keyClick(Qt.Key_Down)
        compare(list.currentIndex, 1)
    }

    function test_keyboard() {
        const panel = scannedPanel(3)
        const store = panel.store
        const list = findChild(panel, "list")
        list.forceActiveFocus()
        compare(list.currentIndex, 0)
        keyClick(Qt.Key_Down)
        compare(list.currentIndex, 1)
        keyClick(Qt.Key_Space)
        compare(store.selectedCount, 1)
        verify(list.itemAtIndex(1).isSelected)
        store.rows.toggle(2)
        keyClick(Qt.Key_Up)
        keyClick(Qt.Key_Delete)
        verify(shown(panel, "confirmation"))
        compare(findChild(panel, "question").text, "Delete 2 node_modules?")
        keyClick(Qt.Key_Escape)
        verify(!shown(panel, "confirmation"))
        compare(store.selectedCount, 2)
        verify(list.itemAtIndex(1).isSelected && list.itemAtIndex(2).isSelected)

        // Nothing ticked: the focused row alone, still unticked.
        store.selectNone()
        keyClick(Qt.Key_Delete)
        verify(shown(panel, "confirmation"))
        compare(store.selectedCount, 0)
        const name = list.itemAtIndex(0).name
        compare(findChild(panel, "question").text, "Delete " + name + "’s node_modules?")
        keyClick(Qt.Key_Escape)
        verify(!shown(panel, "confirmation"))
        keyClick(Qt.Key_Backspace)
        verify(shown(panel, "confirmation"))
        keyClick(Qt.Key_Return)
        verify(!panel.isConfirming)
        tryCompare(list, "count", 2)
        for (let i = 0; i < 2; ++i)
            verify(list.itemAtIndex(i).name !== name)
        tryCompare(store, "isScanning", false)
    }

    // Rows ticked with the mouse (a Shift-click ticks a range), then Delete: the ticked rows.
    function test_mouseTicksThenDelete() {
        const panel = scannedPanel(5)
        const store = panel.store
        const list = findChild(panel, "list")
        const click = (row, modifiers) => {
            const item = list.itemAtIndex(row)
            mouseClick(item, item.width / 2, item.height / 2, Qt.LeftButton, modifiers)
        }
        click(1, Qt.NoModifier)
        click(3, Qt.ShiftModifier)
        compare(store.selectedCount, 3)
        for (let i = 0; i < 5; ++i)
            compare(list.itemAtIndex(i).isSelected, i >= 1 && i <= 3, "row " + i)
        // Upwards from the last click, keeping what is ticked.
        click(0, Qt.ShiftModifier)
        compare(store.selectedCount, 4)
        keyClick(Qt.Key_Delete)
        verify(shown(panel, "confirmation"))
        compare(findChild(panel, "question").text, "Delete 4 node_modules?")
        keyClick(Qt.Key_Escape)
        compare(store.selectedCount, 4)
    }

    // The focused row stays in view however it moves; Home, End, Page Up and Page Down; Ctrl+A.
    function test_keyboardKeepsTheFocusedRowInView() {
        const panel = scannedPanel(40)
        panel.heightLimit = 800
        const store = panel.store
        const list = findChild(panel, "list")
        tryVerify(() => list.height < 600)
        const inView = row => {
            const item = list.itemAtIndex(row)
            return item !== null && item.y >= list.contentY - 0.5
                && item.y + item.height <= list.contentY + list.height + 0.5
        }
        list.forceActiveFocus()
        verify(list.pageRows > 3 && list.pageRows < 20, list.pageRows)
        for (let i = 0; i < 15; ++i)
            keyClick(Qt.Key_Down)
        compare(list.currentIndex, 15)
        verify(inView(15))
        keyClick(Qt.Key_End)
        compare(list.currentIndex, 39)
        verify(inView(39))
        keyClick(Qt.Key_PageUp)
        compare(list.currentIndex, 39 - list.pageRows)
        verify(inView(list.currentIndex))
        keyClick(Qt.Key_Home)
        compare(list.currentIndex, 0)
        verify(inView(0))
        keyClick(Qt.Key_PageDown)
        compare(list.currentIndex, list.pageRows)
        verify(inView(list.currentIndex))
        keyClick(Qt.Key_Space)
        compare(store.selectedCount, 1)
        keyClick(Qt.Key_A, Qt.ControlModifier)
        compare(store.selectedCount, 40)
    }

    function test_everyControlHasAName() {
        const panel = scannedPanel(1)
        for (const name of ["sortButton", "scanButton", "selectButton", "settingsButton", "quitButton"])
            verify(findChild(panel, name).Accessible.name.length > 0, name)
        compare(findChild(panel, "sortButton").Accessible.name, "Sort")
        compare(findChild(panel, "scanButton").Accessible.name, "Scan Again")
        compare(findChild(panel, "settingsButton").Accessible.name, "Settings…")
        compare(findChild(panel, "quitButton").Accessible.name, "Quit Tidbin")
    }

    Component {
        id: signalSpy
        SignalSpy {}
    }
}
