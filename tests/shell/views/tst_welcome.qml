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
            launchAtLogin: false
        }
    }
    SignalSpy { id: chooseSpy; signalName: "chooseFolder" }
    SignalSpy { id: doneSpy; signalName: "done" }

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
        chooseSpy.target = view
        doneSpy.target = view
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

    function test_failingLoginUnticksSilently() {
        const view = make({ loginItem: fixture.failingLogin })
        const box = named(view, "launchAtLogin")
        mouseClick(box)
        verify(!box.checked)
        verify(!fixture.failingLogin.isRegistered())
        verify(!findText(view, "Not a directory"))
    }

    function test_seededFromTheLoginItem() {
        const view = make({ launchAtLogin: true })
        verify(named(view, "launchAtLogin").checked)
    }
}
