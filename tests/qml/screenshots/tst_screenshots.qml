import QtQuick
import QtTest
import Tidbin
import TidbinTest
import "Themed.js" as Themed

// Renders every state of the panel to PNG files (Fixture.screenshotDir), in the palette the
// run was given, for a person to look at.
TestCase {
    id: testCase
    name: "Screenshots"
    when: windowShown
    visible: true
    width: 400
    height: 900

    Component {
        id: panelComponent
        PanelView {}
    }
    ViewActions {
        id: viewActions
    }
    Component {
        id: bannerComponent
        CleanupBanner {
            width: 360
        }
    }

    function initTestCase() {
        if (Fixture.screenshotDir.length === 0)
            skip("TIDBIN_SCREENSHOTS is not set")
        Themed.apply(testCase, Fixture)
    }
    // Stores go before the next test, after the panels over them.
    function init() {
        Fixture.reset()
    }

    function names(count) {
        const result = []
        const words = ["shop", "api-gateway", "design-system", "blog", "dashboard", "mobile-app",
                       "docs", "cli", "landing", "experiments"]
        for (let i = 0; i < count; ++i)
            result.push(words[i % words.length] + (i >= words.length ? "-" + i : ""))
        return result
    }
    function save(item, name) {
        waitForRendering(item)
        const image = grabImage(item)
        image.save(Fixture.screenshotDir + "/" + name + ".png")
    }
    function panelOver(store) {
        const panel = createTemporaryObject(panelComponent, testCase,
                                            { store: store, desktop: Fixture.desktop, actions: viewActions })
        verify(panel)
        return panel
    }
    function scanned(count, bytes) {
        const store = Fixture.make(names(count), true, bytes || 10000)
        verify(Fixture.scanToEnd(store))
        const panel = panelOver(store)
        const list = findChild(panel, "list")
        tryCompare(list, "count", count)
        list.forceLayout()
        waitForRendering(list)
        return panel
    }

    function test_noFolders() {
        save(panelOver(Fixture.make([], false)), "01-no-folders")
    }
    function test_searching() {
        const store = Fixture.make(names(3))
        Fixture.gate(store, "discovery")
        store.scan()
        save(panelOver(store), "02-searching")
        Fixture.openAll(store)
        tryCompare(store, "isScanning", false)
    }
    function test_measuring() {
        const store = Fixture.make(names(10))
        Fixture.gate(store, "measure")
        store.scan()
        tryCompare(store, "hasScanned", true)
        verify(Fixture.releaseMeasurements(store, 3))
        save(panelOver(store), "03-measuring-3-of-10")
        Fixture.openAll(store)
        tryCompare(store, "isScanning", false)
    }
    function test_rows() {
        const store = Fixture.make(names(6), true, 40000)
        verify(Fixture.scanToEnd(store))
        const panel = panelOver(store)
        tryCompare(findChild(panel, "list"), "count", 6)
        store.rows.toggle(1)
        store.rows.toggle(3)
        save(panel, "04-rows-selected")
        const list = findChild(panel, "list")
        const hovered = list.itemAtIndex(2)
        mouseMove(hovered, 100, 20)
        tryCompare(findChild(hovered, "showButton"), "opacity", 1)
        save(panel, "05-rows-hover")
    }
    function test_allClean() {
        const store = Fixture.make([])
        verify(Fixture.scanToEnd(store))
        save(panelOver(store), "06-all-clean")
    }
    function test_confirmation() {
        const panel = scanned(4)
        panel.store.selectAll()
        panel.isConfirming = true
        save(panel, "07-confirm-delete")
        panel.store.prefs.useTrash = true
        save(panel, "08-confirm-trash")
    }
    function test_deleting() {
        const panel = scanned(3)
        Fixture.gate(panel.store, "remove")
        panel.store.rows.toggle(0)
        panel.confirm()
        verify(Fixture.waitRemovals(panel.store, 1))
        const list = findChild(panel, "list")
        tryVerify(() => list.itemAtIndex(0).isDeleting || list.itemAtIndex(1).isDeleting)
        const deleting = list.itemAtIndex(0).isDeleting ? list.itemAtIndex(0) : list.itemAtIndex(1)
        tryCompare(findChild(deleting, "content"), "opacity", 0.5)
        save(panel, "09-deleting")
        Fixture.openAll(panel.store)
        tryVerify(() => findChild(panel, "banner").visible)
        save(panel, "10-banner-in-panel")
        tryCompare(panel.store, "isScanning", false)
    }
    function test_banners_data() {
        const many = []
        for (let i = 0; i < 30; ++i)
            many.push("project-" + i)
        return [
            { tag: "delete", result: Fixture.result(3, 1530000000, [], "delete") },
            { tag: "trash", result: Fixture.result(3, 1530000000, [], "trash") },
            { tag: "partial", result: Fixture.result(2, 245000000, ["api-gateway"], "delete") },
            { tag: "all-failed", result: Fixture.result(0, 0, ["api-gateway", "shop"], "trash") },
            { tag: "many-failed", result: Fixture.result(0, 0, many, "delete") },
        ]
    }
    function test_banners(data) {
        const frame = createTemporaryObject(bannerFrame, testCase, { result: data.result })
        save(frame, "11-banner-" + data.tag)
    }
    function test_thousandRows() {
        const panel = scanned(1000, 4096)
        save(panel, "12-thousand-rows")
        const list = findChild(panel, "list")
        list.positionViewAtIndex(500, ListView.Center)
        save(panel, "13-thousand-rows-scrolled")
    }
    function test_longTexts() {
        const store = Fixture.make(["a-project-with-a-remarkably-long-name-that-cannot-fit-in-the-row",
                                    "short"])
        verify(Fixture.scanToEnd(store))
        const panel = panelOver(store)
        tryCompare(findChild(panel, "list"), "count", 2)
        save(panel, "14-long-texts")
    }

    Component {
        id: bannerFrame
        Rectangle {
            property alias result: banner.result
            width: 380
            height: banner.height + 20
            color: palette.window
            CleanupBanner {
                id: banner
                x: 10
                y: 10
                width: 360
            }
        }
    }
}
