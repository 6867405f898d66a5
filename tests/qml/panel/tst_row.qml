import QtQuick
import QtTest
import Tidbin

// One row on its own, its roles given as a model would give them.
TestCase {
    id: testCase
    name: "ProjectRow"
    when: windowShown
    visible: true
    width: 400
    height: 200

    readonly property date now: new Date(2026, 5, 1, 12, 0, 0)

    Component {
        id: rowComponent
        ProjectRow {
            index: 0
            name: "shop"
            displayPath: "~/code/shop"
            folderPath: "/home/me/code/shop/node_modules"
            projectPath: "/home/me/code/shop"
            lastUsed: new Date(2026, 4, 1)
            hasSize: true
            size: 1000
            isSelected: false
            isDeleting: false
            partlyRemoved: false
            sizeIsPartial: false
            folderName: "node_modules"
            kindName: "Node.js packages"
            width: 368
            now: testCase.now
        }
    }

    function makeRow(properties) {
        const row = createTemporaryObject(rowComponent, testCase, properties || {})
        verify(row)
        return row
    }
    function findText(item, text) {
        if (item.text === text && item.visible !== false)
            return item
        for (let i = 0; i < item.children.length; ++i) {
            const found = findText(item.children[i], text)
            if (found)
                return found
        }
        return null
    }
    function sameColor(a, b) {
        return Math.abs(a.r - b.r) < 0.01 && Math.abs(a.g - b.g) < 0.01
            && Math.abs(a.b - b.b) < 0.01 && Math.abs(a.a - b.a) < 0.01
    }

    function test_sizeLook_data() {
        return [
            { tag: "99,999,999", size: 99999999, bold: false, secondary: true },
            { tag: "100,000,000", size: 100000000, bold: false, secondary: false },
            { tag: "499,999,999", size: 499999999, bold: false, secondary: false },
            { tag: "500,000,000", size: 500000000, bold: true, secondary: false },
        ]
    }
    function test_sizeLook(data) {
        const row = makeRow({ size: data.size, largest: data.size })
        const text = findText(row, Format.byteCount(data.size))
        verify(text, "size text shown")
        compare(text.font.weight >= Font.DemiBold, data.bold)
        compare(text.secondary, data.secondary)
        compare(sameColor(text.color, text.palette.windowText), !data.secondary)
        compare(text.font.family, Format.tabularFamily)
    }

    function test_staleBoundary_data() {
        const day = 24 * 3600 * 1000
        return [
            { tag: "exactly 182 days", age: 15724800 * 1000, stale: false },
            { tag: "one second more", age: 15724800 * 1000 + 1000, stale: true },
            { tag: "a day", age: day, stale: false },
        ]
    }
    function test_staleBoundary(data) {
        const row = makeRow({ lastUsed: new Date(testCase.now.getTime() - data.age) })
        compare(row.isStale, data.stale)
        const age = findText(row, Format.age(row.lastUsed, testCase.now))
        verify(age)
        compare(sameColor(age.color, Tints.orange(row.palette.window)), data.stale)
    }

    function test_barFraction_data() {
        return [
            { tag: "largest 0", size: 500, hasSize: true, largest: 0, fraction: 0 },
            { tag: "no size", size: 0, hasSize: false, largest: 1000, fraction: 0 },
            { tag: "half", size: 500, hasSize: true, largest: 1000, fraction: 0.5 },
            { tag: "largest", size: 1000, hasSize: true, largest: 1000, fraction: 1 },
        ]
    }
    function test_barFraction(data) {
        const row = makeRow({ size: data.size, hasSize: data.hasSize, largest: data.largest })
        compare(row.fraction, data.fraction)
        const bar = findChild(row, "sizeBar")
        verify(bar)
        waitForRendering(row)
        compare(bar.width, row.width - 16)
        fuzzyCompare(bar.barWidth, data.fraction * (row.width - 16), 0.01)
    }

    // A size that is only part of the folder says so, and why.
    function test_sizesThatAreNotTheWhole_data() {
        return [
            { tag: "unreadable", props: { sizeIsPartial: true }, text: "at least 8 KB", tip: "permission" },
            { tag: "partly removed", props: { partlyRemoved: true }, text: "8 KB left", tip: "part way" },
        ]
    }
    function test_sizesThatAreNotTheWhole(data) {
        const props = Object.assign({ size: 8192, largest: 8192 }, data.props)
        const row = makeRow(props)
        const size = findChild(row, "sizeText")
        compare(size.text, data.text)
        verify(row.sizeNote.indexOf(data.tip) >= 0, row.sizeNote)
    }

    function test_unmeasuredShowsSpinner() {
        const row = makeRow({ hasSize: false, size: 0, largest: 0 })
        const spinner = findChild(row, "sizeSpinner")
        verify(spinner.visible)
        compare(spinner.width, 12)
        compare(findChild(row, "sizeText").visible, false)
    }

    function test_clickTogglesAndDeletingIgnoresClicks() {
        const row = makeRow()
        const toggles = signalSpy.createObject(row, { target: row, signalName: "toggleRequested" })
        mouseClick(row, row.width / 2, row.height / 2)
        compare(toggles.count, 1)
        mouseClick(findChild(row, "checkBox"))
        compare(toggles.count, 2)

        row.isDeleting = true
        mouseClick(row, row.width / 2, row.height / 2)
        mouseClick(findChild(row, "checkBox"))
        compare(toggles.count, 2)
        compare(findChild(row, "checkBox").enabled, false)
        compare(findChild(row, "content").opacity > 0.49, true)
        tryCompare(findChild(row, "content"), "opacity", 0.5)
        verify(findText(row, qsTr("Deleting…")))
        row.useTrash = true
        verify(findText(row, qsTr("Moving to Trash…")))
        verify(findChild(row, "sizeSpinner").visible)
        compare(findChild(row, "sizeSpinner").width, 16)
    }

    // The folder button shows on hover in a place kept for it: the texts do not move.
    function test_hoverShowsFolderButton() {
        const row = makeRow({ displayPath: "~/some/deeply/nested/folder/structure/that/goes/on/and/on/shop" })
        const button = findChild(row, "showButton")
        compare(button.opacity, 0)
        compare(button.enabled, false)
        const path = findText(row, row.displayPath)
        waitForRendering(row)
        const before = { x: path.x, width: path.width }
        mouseMove(row, row.width / 2, row.height / 2)
        tryCompare(button, "opacity", 1)
        waitForRendering(row)
        compare(path.width, before.width)
        compare(path.x, before.x)
        const shows = signalSpy.createObject(row, { target: row, signalName: "showRequested" })
        mouseClick(button)
        compare(shows.count, 1)
        row.isDeleting = true
        tryCompare(button, "opacity", 0)
        compare(button.enabled, false)
    }

    // Rich text in a name or a path shows as the characters it is.
    function test_namesArePlainText() {
        const row = makeRow({ name: "<h1>big</h1>", displayPath: "~/<font color=\"red\">x</font>" })
        const name = findText(row, "<h1>big</h1>")
        verify(name)
        compare(name.textFormat, Text.PlainText)
        compare(findText(row, row.displayPath).textFormat, Text.PlainText)
    }

    // An unticked box stands out from the window (3:1, WCAG's non-text contrast).
    function test_checkBoxEdgeIsVisible() {
        const row = makeRow()
        const box = findChild(row, "checkBox")
        verify(Tints.contrast(box.indicator.border.color, row.palette.window) >= 3)
    }

    function test_selectedTintWinsOverHover() {
        const row = makeRow({ isSelected: true })
        mouseMove(row, row.width / 2, row.height / 2)
        const background = findChild(row, "background")
        tryVerify(() => sameColor(background.color, Tints.faded(row.palette.highlight, 0.12)))
    }

    function test_longTextsAreCut() {
        const row = makeRow({
            name: "a-very-long-project-name-that-does-not-fit-into-one-row-of-the-panel",
            displayPath: "~/some/deeply/nested/folder/structure/that/goes/on/and/on/project",
        })
        const age = findText(row, Format.age(row.lastUsed, testCase.now))
        const name = findText(row, row.name)
        verify(name.truncated)
        // Cut in the middle: "repo › package" keeps both; so does a path.
        compare(name.elide, Text.ElideMiddle)
        const path = findText(row, row.displayPath)
        verify(path.truncated)
        compare(path.elide, Text.ElideMiddle)
        // Each takes the width its line has, not a share of it.
        const content = findChild(row, "content")
        const size = findChild(row, "sizeText")
        waitForRendering(row)
        verify(name.width > 0.5 * (row.width - 2 * 8), name.width)
        fuzzyCompare(name.parent.width, name.width, 1)
        const used = path.width + 2 * 4 + age.width + findText(row, "·").width
        fuzzyCompare(used, path.parent.width, 1)
        compare(row.nameTip, row.name + "\n" + row.folderPath)
        compare(age.truncated, false)
        verify(age.width >= Math.floor(age.implicitWidth), "the age keeps its width")
    }

    // A folder other than node_modules is named beside its project, even when the name is cut.
    function test_folderNameBesideTheProject() {
        let row = makeRow({})
        verify(!findChild(row, "folderName").visible)
        row = makeRow({ folderName: "target", kindName: "Rust build output",
                        name: "a-very-long-project-name-that-does-not-fit-into-one-row-of-the-panel" })
        const folder = findChild(row, "folderName")
        verify(folder.visible)
        compare(folder.text, "target")
        verify(!folder.truncated)
        verify(folder.width >= Math.floor(folder.implicitWidth))
        const name = findChild(row, "name")
        verify(name.truncated)
        fuzzyCompare(name.width + 6 + folder.width, name.parent.width, 1)
    }

    Component {
        id: signalSpy
        SignalSpy {}
    }
}
