import QtQuick
import QtTest
import Tidbin

TestCase {
    id: test
    name: "SettingsView"
    when: windowShown
    visible: true
    width: 480
    height: 800

    Component {
        id: settingsView
        SettingsView {
            prefs: fixture.prefs
            loginItem: fixture.login
            updater: fixture.updater
            version: "1.2 (34)"
            updateHost: "updates.example.org"
            actions: viewActions
        }
    }
    ViewActions { id: viewActions }
    SignalSpy { id: addFolderSpy; target: viewActions; signalName: "addFolder" }
    SignalSpy { id: closeSpy; target: viewActions; signalName: "close" }

    function init() { fixture.reset() }

    function make(properties) {
        const view = createTemporaryObject(settingsView, test, properties || {})
        verify(view)
        // The palette of the window (a TestCase is a plain Item, which does not pass it on).
        view.palette = test.Window.window.palette
        waitForRendering(view)
        return view
    }

    // Every visible item whose text is `text` (or contains it, when `partial`).
    function findText(item, text, partial) {
        if (item.visible === false) return null
        if (item.text !== undefined && typeof item.text === "string"
                && (partial ? item.text.indexOf(text) >= 0 : item.text === text))
            return item
        for (let i = 0; i < item.children.length; ++i) {
            const found = findText(item.children[i], text, partial)
            if (found) return found
        }
        return null
    }
    function findAll(item, name, list) {
        list = list || []
        if (item.objectName === name && item.visible) list.push(item)
        for (let i = 0; i < item.children.length; ++i) findAll(item.children[i], name, list)
        return list
    }

    function shoot(view, name) {
        waitForRendering(view)
        grabImage(view).save(fixture.screenshots + "/" + name + (fixture.dark ? "-dark" : "-light") + ".png")
    }

    function test_sectionsAndTexts() {
        const view = make()
        compare(view.width, 480)
        for (const title of ["Folders", "Cleaning Up", "General", "Updates",
                             "No folders yet.", "Add Folder…",
                             "Move to the Trash instead of deleting right away",
                             "Launch Tidbin at login", "Check for updates automatically",
                             "Version", "1.2 (34)", "Check Now"])
            verify(findText(view, title), title)
        verify(findText(view, "Tidbin looks for node_modules in these folders and every folder inside them, up to 16 levels deep; it does not look inside hidden folders."))
        verify(findText(view, "Updates come from updates.example.org and are verified before they’re installed."))
        verify(!findText(view, "Remove"))
        shoot(view, "settings-empty")
    }

    // One check box per kind; node_modules alone is on, the texts speak of it, and the last
    // kind on cannot be turned off.
    function test_lookFor() {
        const view = make()
        verify(findText(view, "Look For"))
        const checks = findAll(view, "kindCheck")
        compare(checks.length, fixture.prefs.kindChoices.length)
        verify(checks.length > 10)
        compare(checks.filter(check => check.checked).length, 1)
        const node = checks.find(check => check.checked)
        verify(node.text.length > 0)
        verify(fixture.prefs.onlyNodeKind)

        // The last kind on springs back.
        mouseClick(node)
        verify(node.checked)
        verify(fixture.prefs.onlyNodeKind)

        const rust = findAll(view, "kind_rust")[0]
        verify(rust)
        compare(findAll(rust, "kindFolders")[0].text, "target")
        mouseClick(findAll(rust, "kindCheck")[0])
        verify(!fixture.prefs.onlyNodeKind)
        waitForRendering(view)
        verify(findAll(findAll(view, "kind_rust")[0], "kindCheck")[0].checked)
        verify(findText(view, "Tidbin looks for the folders below in these folders and every folder inside them, up to 16 levels deep. It does not look inside hidden folders, but finds hidden ones such as .venv and .next."))
        verify(findText(view, "only folders your tools rebuild are removed", true))
        shoot(view, "settings-look-for")
    }

    function test_foldersListAndRemove() {
        const view = make()
        const longPath = "/srv/projects/a-very-long-folder-name-for-the-client/with/many/levels/below/it/and-a-long-end"
        fixture.prefs.addFolders([fixture.home + "/code", longPath])
        waitForRendering(view)
        verify(!findText(view, "No folders yet."))
        const paths = findAll(view, "modulesPath")
        compare(paths.length, 2)
        compare(paths[0].text, "~/code")
        compare(paths[1].text, longPath)
        compare(paths[1].elide, Text.ElideMiddle)
        verify(paths[1].truncated, "a long path is shortened")
        shoot(view, "settings-folders")

        findAll(view, "removeFolder")[0].clicked()
        compare(fixture.prefs.folders, [longPath])
        waitForRendering(view)
        compare(findAll(view, "modulesPath").length, 1)

        mouseClick(findAll(view, "addFolder")[0])
        compare(addFolderSpy.count, 1)
    }

    // By keyboard: a Look For box shows its focus and keeps it after Space; a folder removed
    // by mistake comes back with Undo, where the keyboard lands; Escape closes the window.
    function test_keyboard() {
        const view = make()
        const rust = findAll(findAll(view, "kind_rust")[0], "kindCheck")[0]
        rust.forceActiveFocus(Qt.TabFocusReason)
        verify(findAll(rust, "focusRing")[0].visible)
        keyClick(Qt.Key_Space)
        verify(!fixture.prefs.onlyNodeKind)
        // The row is made anew with the choice; the keyboard is still on its box.
        const again = findAll(findAll(view, "kind_rust")[0], "kindCheck")[0]
        verify(again.activeFocus, "focus stays on the box")
        verify(again.checked)
        verify(findAll(again, "focusRing")[0].visible)

        fixture.prefs.addFolders([fixture.home + "/code", fixture.home + "/work"])
        waitForRendering(view)
        const remove = findAll(view, "removeFolder")[0]
        remove.forceActiveFocus(Qt.TabFocusReason)
        keyClick(Qt.Key_Space)
        compare(fixture.prefs.folders, [fixture.home + "/work"])
        compare(findAll(view, "removedText")[0].text, "Removed ~/code")
        const undo = findAll(view, "undoRemove")[0]
        verify(undo.activeFocus)
        keyClick(Qt.Key_Space)
        compare(fixture.prefs.folders.length, 2)
        verify(fixture.prefs.folders.indexOf(fixture.home + "/code") >= 0)
        compare(findAll(view, "undoRow").length, 0)

        closeSpy.clear()
        keyClick(Qt.Key_Escape)
        compare(closeSpy.count, 1)
    }

    function test_trashToggleWritesThePreference() {
        const view = make()
        const toggle = findAll(view, "useTrash")[0]
        verify(!toggle.checked)
        mouseClick(toggle)
        verify(fixture.prefs.useTrash)
        mouseClick(toggle)
        verify(!fixture.prefs.useTrash)
    }

    function test_loginToggleRegisters() {
        let view = make()
        const toggle = findAll(view, "launchAtLogin")[0]
        verify(!toggle.checked)
        mouseClick(toggle)
        verify(fixture.login.isRegistered())
        verify(toggle.checked)
        compare(findAll(view, "launchError").length, 0)
        view.destroy()
        // Read back from the login item when the window is built again.
        view = make()
        verify(findAll(view, "launchAtLogin")[0].checked)
    }

    function test_failingLoginShowsTheErrorUntilAChangeSucceeds() {
        const view = make({ loginItem: fixture.failingLogin })
        const toggle = findAll(view, "launchAtLogin")[0]
        mouseClick(toggle)
        verify(!toggle.checked, "the toggle falls back to the real state")
        const errors = findAll(view, "launchError")
        compare(errors.length, 1)
        verify(errors[0].text.indexOf("Not a directory") >= 0 || errors[0].text.indexOf("exists") >= 0,
               errors[0].text)
        compare(String(errors[0].color), String(Tints.red(view.palette.window)))
        shoot(view, "settings-login-error")

        fixture.unblock()
        mouseClick(toggle)
        verify(toggle.checked)
        compare(findAll(view, "launchError").length, 0)
        verify(fixture.failingLogin.isRegistered())
    }

    function test_automaticChecksFollowTheFramework() {
        let view = make()
        const toggle = findAll(view, "checksAutomatically")[0]
        verify(toggle.checked)
        mouseClick(toggle)
        verify(!fixture.updater.controller.automaticallyChecksForUpdates)
        view.destroy()
        view = make()
        verify(!findAll(view, "checksAutomatically")[0].checked)
    }

    // The switches stand out from the window in both palettes (3:1, WCAG's non-text contrast).
    function test_switchesAreVisible() {
        const view = make()
        for (const name of ["useTrash", "launchAtLogin", "checksAutomatically"]) {
            const toggle = findAll(view, name)[0]
            verify(Tints.contrast(toggle.indicator.border.color, view.palette.base) >= 3, name)
        }
    }

    function test_withoutUpdaterTheUpdateControlsAreDisabled() {
        const view = make({ updater: null })
        verify(!findAll(view, "checksAutomatically")[0].enabled)
        verify(!findAll(view, "checkNow")[0].enabled)
    }
}
