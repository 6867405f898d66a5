import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Shapes
import Tidbin

// The Welcome window's content, 600 × 600 (taller when its texts need it): the app's mark,
// title and subtitle, three feature lines, the login checkbox, and a bottom bar with
// "Later" and "Choose Folder…" (Return).
Pane {
    id: welcome

    // The window's frame gives it the window's height: it scrolls its own body.
    readonly property bool scrollsItself: true

    required property LaunchAtLogin loginItem
    // chooseFolder() and close().
    required property ViewActions actions

    // The last login-item failure, shown under its checkbox until a change succeeds.
    property string launchError: ""

    implicitWidth: Metrics.welcomeWidth
    implicitHeight: Math.max(Metrics.welcomeHeight, implicitContentHeight)
    padding: 0

    // The window colour tinted by the brand colours, fading from the top-left corner to the
    // bottom.
    background: Rectangle {
        color: palette.window
        Shape {
            anchors.fill: parent
            ShapePath {
                strokeWidth: -1
                fillGradient: LinearGradient {
                    x1: 0; y1: 0
                    x2: welcome.width / 2; y2: welcome.height
                    GradientStop { position: 0; color: Qt.alpha(Brand.colors[0], 0.14) }
                    GradientStop { position: 0.5; color: Qt.alpha(Brand.colors[1], 0.07) }
                    GradientStop { position: 1; color: "transparent" }
                }
                PathLine { x: welcome.width; y: 0 }
                PathLine { x: welcome.width; y: welcome.height }
                PathLine { x: 0; y: welcome.height }
                PathLine { x: 0; y: 0 }
            }
        }
    }

    Shortcut {
        sequences: ["Return", "Enter"]
        onActivated: welcome.actions.chooseFolder()
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        // Everything above the bottom bar. A window bounded by a short screen scrolls this
        // alone: the bar, with its buttons, stays in sight.
        Flickable {
            id: body
            objectName: "body"
            readonly property bool scrolls: contentHeight > height + 0.5
            Layout.fillWidth: true
            Layout.fillHeight: true
            implicitHeight: Math.ceil(content.implicitHeight) + 40 + 16
            contentWidth: width
            contentHeight: implicitHeight
            boundsBehavior: Flickable.StopAtBounds
            interactive: scrolls
            clip: scrolls
            ScrollBar.vertical: ScrollBar {
                policy: body.scrolls ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
            }

            ColumnLayout {
                id: content
                x: 48
                y: 40
                width: body.width - 96
                spacing: 0

                Item {
                    Layout.alignment: Qt.AlignHCenter
                    Layout.preferredWidth: 88
                    Layout.preferredHeight: 88
                    // A soft shadow under the icon.
                    Rectangle {
                        x: 8; y: 11
                        width: 72; height: 72
                        radius: 18
                        color: Qt.rgba(0, 0, 0, 0.15)
                    }
                    AppMark {
                        anchors.fill: parent
                    }
                }
                TextLabel {
                    Layout.alignment: Qt.AlignHCenter
                    Layout.topMargin: 14
                    text: qsTr("Welcome to Tidbin")
                    pixelSize: 28
                    font.bold: true
                }
                TextLabel {
                    objectName: "subtitle"
                    Layout.alignment: Qt.AlignHCenter
                    Layout.topMargin: 6
                    Layout.maximumWidth: 450
                    Layout.preferredWidth: 450
                    text: qsTr("Every node_modules on your computer, biggest and oldest first. Get gigabytes back from projects you’re not touching.")
                    pixelSize: 14
                    secondary: true
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    maximumLineCount: 4
                }
                ColumnLayout {
                    objectName: "features"
                    Layout.alignment: Qt.AlignHCenter
                    Layout.topMargin: 28
                    Layout.maximumWidth: 460
                    Layout.preferredWidth: 460
                    spacing: 18
                    FeatureRow {
                        Layout.fillWidth: true
                        symbol: "folder"
                        title: qsTr("Choose your projects folder")
                        text: qsTr("Tidbin finds every node_modules inside it, with how much space each one takes.")
                    }
                    FeatureRow {
                        Layout.fillWidth: true
                        symbol: "clock.arrow.circlepath"
                        title: qsTr("See what you haven’t touched")
                        text: qsTr("Projects you haven’t worked on in a while come first, so you know what’s safe to clean.")
                    }
                    FeatureRow {
                        Layout.fillWidth: true
                        symbol: "checklist"
                        title: qsTr("Clean up in one go")
                        text: qsTr("Tick a few, or everything not used in 3 months, and delete. npm install brings them back.")
                    }
                }
                CheckMark {
                    objectName: "launchAtLogin"
                    Layout.alignment: Qt.AlignHCenter
                    Layout.topMargin: 26
                    text: qsTr("Launch Tidbin at login")
                    checked: welcome.loginItem.isRegistered()
                    // The box always ends up showing what the login item really is; a failure
                    // says why below it.
                    onToggled: {
                        if (checked !== welcome.loginItem.isRegistered())
                            welcome.launchError = welcome.loginItem.set(checked)
                        checked = welcome.loginItem.isRegistered()
                    }
                }
                TextLabel {
                    objectName: "launchError"
                    visible: welcome.launchError !== ""
                    Layout.alignment: Qt.AlignHCenter
                    Layout.maximumWidth: 460
                    text: welcome.launchError
                    color: Tints.red(palette.window)
                    pixelSize: 11
                    wrapMode: Text.Wrap
                    maximumLineCount: 4
                    horizontalAlignment: Text.AlignHCenter
                }
            }
        }

        // The bottom bar.
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: bar.implicitHeight + 40
            color: Tints.faded(palette.window, 0.6)
            Rectangle {
                anchors.top: parent.top
                width: parent.width
                height: 1
                color: Tints.faded(palette.windowText, 0.12)
            }
            RowLayout {
                id: bar
                anchors.fill: parent
                anchors.leftMargin: 28
                anchors.rightMargin: 28
                anchors.topMargin: 20
                anchors.bottomMargin: 20
                Row {
                    spacing: 3
                    TextLabel {
                        text: qsTr("Tidbin is the")
                        pixelSize: 12
                        secondary: true
                    }
                    AppMark {
                        objectName: "trayMark"
                        anchors.verticalCenter: parent.verticalCenter
                        tile: false
                        width: 16
                        height: 16
                    }
                    TextLabel {
                        text: qsTr("in the system tray.")
                        pixelSize: 12
                        secondary: true
                    }
                }
                Item { Layout.fillWidth: true }
                Button {
                    objectName: "later"
                    text: qsTr("Later")
                    padding: 10
                    onClicked: welcome.actions.close()
                }
                ProminentButton {
                    objectName: "chooseFolder"
                    text: qsTr("Choose Folder…")
                    font.pointSize: Format.points(13)
                    topPadding: 8
                    bottomPadding: 8
                    leftPadding: 14
                    rightPadding: 14
                    onClicked: welcome.actions.chooseFolder()
                }
            }
        }
    }
}
