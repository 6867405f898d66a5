import QtQuick
import QtTest
import Tidbin
import TidbinTest

TestCase {
    id: testCase

    name: "UpdateWindow"
    when: windowShown
    visible: true
    width: 480
    height: 600

    Component {
        id: sessionComponent
        TestSession {}
    }
    Component {
        id: windowComponent
        UpdateView {}
    }
    ViewActions {
        id: viewActions
    }
    Component {
        id: spyComponent
        SignalSpy {}
    }

    function open(state, message) {
        // Not temporary: the session must outlive the window that binds to it.
        const session = sessionComponent.createObject(testCase)
        session.offer("2.1", "42", "Faster scans.\nFewer surprises: the list keeps its place while sizes arrive.\nA folder removed elsewhere disappears from the list.", "https://tidbin.dev/releases/2.1/notes")
        session.showState(state, message || "")
        const window = createTemporaryObject(windowComponent, testCase,
                                             { session: session, actions: viewActions })
        if (session.paletteName === "dark") darken(window.palette)
        waitForRendering(window)
        return window
    }

    // A desktop's dark theme, as the window would inherit it.
    function darken(palette) {
        palette.window = "#2b2b2e"
        palette.windowText = "#eeeeee"
        palette.base = "#1e1e20"
        palette.alternateBase = "#333336"
        palette.text = "#eeeeee"
        palette.button = "#3a3a3e"
        palette.buttonText = "#eeeeee"
        palette.light = "#505055"
        palette.midlight = "#45454a"
        palette.mid = "#55555a"
        palette.dark = "#1a1a1c"
        palette.shadow = "#000000"
        palette.highlight = "#8c5cf5"
        palette.highlightedText = "#ffffff"
        palette.placeholderText = "#9a9aa0"
    }

    function item(window, name) {
        const found = findChild(window, name)
        verify(found, "no item " + name)
        return found
    }

    function spy(session, signalName) {
        return createTemporaryObject(spyComponent, testCase, { target: session, signalName: signalName })
    }

    // Kept beside the test for people to look at: update-window-<state>-<light|dark>.png.
    function screenshot(window, state) {
        const image = grabImage(window)
        image.save("update-window-" + state + "-" + window.session.paletteName + ".png")
    }

    function visibleButtons(window) {
        const names = ["skipButton", "remindButton", "installButton", "cancelButton", "closeButton",
                       "tryAgainButton", "restartButton", "okButton"]
        return names.filter(name => item(window, name).visible)
    }

    function test_states_data() {
        return [
            { tag: "checking", state: UpdateSession.Checking, heading: "Checking for updates…",
              buttons: ["cancelButton"] },
            { tag: "up-to-date", state: UpdateSession.UpToDate, heading: "You’re up to date!",
              detail: "Tidbin 0.1.0 is currently the newest version available.", buttons: ["okButton"] },
            { tag: "failed", state: UpdateSession.Failed, heading: "Update Error",
              message: "The download does not match the signed release (its SHA-256 differs). It was deleted and nothing was installed.",
              detail: "The download does not match the signed release (its SHA-256 differs). It was deleted and nothing was installed.",
              buttons: ["closeButton", "tryAgainButton"] },
            { tag: "available", state: UpdateSession.Available, heading: "A new version of Tidbin is available!",
              detail: "Tidbin 2.1 (42) is now available—you have 0.1.0. Would you like to install it now?",
              buttons: ["skipButton", "remindButton", "installButton"] },
            { tag: "downloading", state: UpdateSession.Downloading, heading: "Downloading Tidbin 2.1…",
              buttons: ["cancelButton"] },
            { tag: "installing", state: UpdateSession.Installing, heading: "Installing Tidbin 2.1…",
              buttons: [] },
            { tag: "installed", state: UpdateSession.Installed, heading: "Tidbin 2.1 is installed",
              detail: "Restart Tidbin to start using the new version.",
              buttons: ["closeButton", "restartButton"] },
            { tag: "release-page", state: UpdateSession.ReleasePageOpened,
              heading: "Get Tidbin 2.1 from its release page",
              message: "This copy of Tidbin was not installed from its Debian package, so it can’t replace itself. The release page is open in your browser.",
              detail: "This copy of Tidbin was not installed from its Debian package, so it can’t replace itself. The release page is open in your browser.",
              buttons: ["okButton"] },
        ]
    }
    function test_states(data) {
        const window = open(data.state, data.message)
        if (data.state === UpdateSession.Downloading) {
            window.session.progress(1300000, 3400000)
            waitForRendering(window.contentItem)
            compare(item(window, "progress").indeterminate, false)
            compare(item(window, "progress").position.toFixed(2), (13 / 34).toFixed(2))
        }
        compare(item(window, "heading").text, data.heading)
        if (data.detail !== undefined)
            compare(item(window, "detail").text, data.detail)
        compare(visibleButtons(window), data.buttons)
        compare(item(window, "notes").visible, data.state === UpdateSession.Available)
        // Nothing is cut off: the view asks for the height of its content.
        verify(window.implicitHeight >= window.contentItem.implicitHeight + 2 * window.padding)
        screenshot(window, data.tag)
    }

    function test_buttons_data() {
        return [
            { tag: "install", state: UpdateSession.Available, button: "installButton", signal: "installRequested" },
            { tag: "skip", state: UpdateSession.Available, button: "skipButton", signal: "skipRequested" },
            { tag: "remind", state: UpdateSession.Available, button: "remindButton", signal: "remindLaterRequested" },
            { tag: "try again", state: UpdateSession.Failed, button: "tryAgainButton", signal: "tryAgainRequested" },
            { tag: "close error", state: UpdateSession.Failed, button: "closeButton", signal: "close" },
            { tag: "cancel download", state: UpdateSession.Downloading, button: "cancelButton", signal: "cancelRequested" },
            { tag: "cancel check", state: UpdateSession.Checking, button: "cancelButton", signal: "close" },
            { tag: "restart", state: UpdateSession.Installed, button: "restartButton", signal: "restartRequested" },
            { tag: "ok", state: UpdateSession.UpToDate, button: "okButton", signal: "close" },
        ]
    }
    function test_buttons(data) {
        const window = open(data.state)
        // A button that ends the window asks the host to close it (which ends the session).
        const requested = spy(data.signal === "close" ? viewActions : window.session, data.signal)
        mouseClick(item(window, data.button))
        compare(requested.count, 1)
    }
}
