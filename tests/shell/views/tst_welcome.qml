import QtQuick
import QtTest
import Tidbin

TestCase {
    id: test
    name: "WelcomeView"
    when: windowShown
    visible: true
    width: 600
    height: 600

    Component {
        id: welcomeView
        WelcomeView {
            loginItem: fixture.login
            actions: viewActions
        }
    }
    ViewActions { id: viewActions }
    SignalSpy { id: chooseSpy; target: viewActions; signalName: "chooseFolder" }
    SignalSpy { id: doneSpy; target: viewActions; signalName: "close" }

    function init() {
        fixture.reset()
        chooseSpy.clear()
        doneSpy.clear()
    }

    function make(properties) {
        const view = createTemporaryObject(welcomeView, test, properties || {})
        verify(view)
        // The palette of the window (a TestCase is a plain Item, which does not pass it on).
        view.palette = test.Window.window.palette
        waitForRendering(view)
        return view
    }
    function findText(item, text) {
        if (item.visible === false) return null
        if (typeof item.text === "string" && item.text === text) return item
        for (let i = 0; i < item.children.length; ++i) {
            const found = findText(item.children[i], text)
            if (found) return found
        }
        return null
    }
    function named(item, name) {
        if (item.objectName === name) return item
        for (let i = 0; i < item.children.length; ++i) {
            const found = named(item.children[i], name)
            if (found) return found
        }
        return null
    }

    function test_layoutAndTexts() {
        const view = make()
        compare(view.width, 600)
        compare(view.height, 600)
        for (const text of ["Welcome to Tidbin",
                            "Every node_modules on your computer, biggest and oldest first. Get gigabytes back from projects you’re not touching.",
                            "Choose your projects folder", "See what you haven’t touched",
                            "Clean up in one go",
                            "Tidbin finds every node_modules inside it, with how much space each one takes.",
                            "Launch Tidbin at login", "Later", "Choose Folder…",
                            "Tidbin is the", "in the system tray."])
            verify(findText(view, text), text)
        const subtitle = named(view, "subtitle")
        verify(subtitle.lineCount > 1, "the subtitle wraps")
        verify(!subtitle.truncated)
        verify(subtitle.width <= 450)
        verify(named(view, "features").width <= 460)
        // The bottom bar spans the window and sits at its bottom.
        const later = named(view, "later")
        const bottom = later.mapToItem(view, 0, later.height).y
        verify(bottom > 540 && bottom < 600, "bottom bar at the bottom: " + bottom)
        waitForRendering(view)
        grabImage(view).save(fixture.screenshots + "/welcome" + (fixture.dark ? "-dark" : "-light") + ".png")
    }

    // Bounded by a short screen, the window is shorter than the view would be: the body
    // scrolls and the bottom bar, with its buttons, stays at the bottom, in sight.
    function test_aShortWindowScrollsTheBodyAndKeepsTheButtons() {
        const view = make({ height: 360 })
        const body = named(view, "body")
        verify(view.implicitHeight > 360)
        verify(body.scrolls)
        const later = named(view, "later")
        const bottom = later.mapToItem(view, 0, later.height).y
        verify(bottom > 300 && bottom <= 360, "bottom bar at the bottom: " + bottom)
        mouseClick(named(view, "chooseFolder"))
        compare(chooseSpy.count, 1)
        // At the full height nothing scrolls.
        view.height = 600
        verify(!body.scrolls)
    }

    function test_buttonsAndReturn() {
        const view = make()
        mouseClick(named(view, "later"))
        compare(doneSpy.count, 1)
        compare(chooseSpy.count, 0)
        mouseClick(named(view, "chooseFolder"))
        compare(chooseSpy.count, 1)
        view.forceActiveFocus()
        keyClick(Qt.Key_Return)
        compare(chooseSpy.count, 2)
    }

    function test_checkboxRegistersTheLoginItem() {
        const view = make()
        const box = named(view, "launchAtLogin")
        verify(!box.checked)
        mouseClick(box)
        verify(box.checked)
        verify(fixture.login.isRegistered())
        mouseClick(box)
        verify(!box.checked)
        verify(!fixture.login.isRegistered())
    }

    // A login item that cannot be written unticks the box and says why, as Settings does.
    function test_failingLoginSaysWhy() {
        const view = make({ loginItem: fixture.failingLogin })
        const box = named(view, "launchAtLogin")
        mouseClick(box)
        verify(!box.checked)
        verify(!fixture.failingLogin.isRegistered())
        const error = named(view, "launchError")
        verify(error.visible)
        verify(error.text.indexOf("Not a directory") >= 0, error.text)
        fixture.unblock()
        mouseClick(box)
        verify(box.checked)
        verify(!error.visible)
    }

    function test_seededFromTheLoginItem() {
        fixture.login.set(true)
        const view = make()
        verify(named(view, "launchAtLogin").checked)
    }

    // The texts of the feature rows never touch the next row's title.
    function test_featureRowsAreSpacedByTheirText() {
        const view = make()
        const features = named(view, "features")
        const rows = Array.prototype.filter.call(features.children, child => child.title !== undefined)
        compare(rows.length, 3)
        for (let i = 1; i < rows.length; ++i) {
            const end = rows[i - 1].y + rows[i - 1].height
            verify(rows[i].y - end >= 12, "gap " + (rows[i].y - end))
            verify(rows[i - 1].height >= rows[i - 1].implicitHeight)
        }
    }

    // The main button's text reads at 4.5:1 on its fill; the mark is Tidbin's tray mark.
    function test_contrastAndMark() {
        const view = make()
        const choose = named(view, "chooseFolder")
        const white = Qt.rgba(1, 1, 1, 1)
        verify(Tints.contrast(choose.fill, white) >= 4.5, Tints.contrast(choose.fill, white))
        compare(String(named(view, "trayMark").source), "qrc:/tidbin/tray.svg")
        verify(Tints.contrast(named(view, "launchAtLogin").indicator.border.color, view.palette.window) >= 3)
    }
}
