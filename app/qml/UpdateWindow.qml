import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tidbin

// The update framework's window: one page per state of the session, with its buttons.
// The framework decides the state; every button calls the session back.
Window {
    id: window

    required property UpdateSession session

    readonly property int state: window.session.state
    readonly property string newVersionText: window.session.newBuild.length > 0
        ? qsTr("%1 (%2)").arg(window.session.newVersion).arg(window.session.newBuild)
        : window.session.newVersion

    title: qsTr("Software Update")
    flags: Qt.Dialog
    color: palette.window
    width: 480
    height: content.implicitHeight + 2 * content.anchors.margins
    minimumWidth: width
    maximumWidth: width
    minimumHeight: height
    maximumHeight: height

    onClosing: window.session.close()

    Shortcut {
        sequences: ["Esc", "Ctrl+W"]
        onActivated: window.close()
    }

    RowLayout {
        id: content

        anchors.fill: parent
        anchors.margins: 20
        spacing: 16

        // The application's mark in the brand colours.
        Rectangle {
            Layout.alignment: Qt.AlignTop
            implicitWidth: 48
            implicitHeight: 48
            radius: 12
            gradient: Gradient {
                orientation: Gradient.Horizontal
                GradientStop { position: 0; color: Brand.violet }
                GradientStop { position: 1; color: Brand.magenta }
            }
            Label {
                anchors.centerIn: parent
                text: "T"
                color: "white"
                font.pixelSize: 26
                font.bold: true
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignTop
            spacing: 10

            Label {
                objectName: "heading"
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                font.pixelSize: 15
                font.bold: true
                text: {
                    switch (window.state) {
                    case UpdateSession.Checking: return qsTr("Checking for updates…")
                    case UpdateSession.UpToDate: return qsTr("You’re up to date!")
                    case UpdateSession.Failed: return qsTr("Update Error")
                    case UpdateSession.Available: return qsTr("A new version of Tidbin is available!")
                    case UpdateSession.Downloading: return qsTr("Downloading Tidbin %1…").arg(window.session.newVersion)
                    case UpdateSession.Installing: return qsTr("Installing Tidbin %1…").arg(window.session.newVersion)
                    case UpdateSession.Installed: return qsTr("Tidbin %1 is installed").arg(window.session.newVersion)
                    case UpdateSession.ReleasePageOpened: return qsTr("Get Tidbin %1 from its release page").arg(window.session.newVersion)
                    }
                    return ""
                }
            }

            Label {
                objectName: "detail"
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                visible: text.length > 0
                text: {
                    switch (window.state) {
                    case UpdateSession.UpToDate:
                        return qsTr("Tidbin %1 is currently the newest version available.").arg(window.session.currentVersion)
                    case UpdateSession.Failed:
                    case UpdateSession.ReleasePageOpened:
                        return window.session.message
                    case UpdateSession.Available:
                        return qsTr("Tidbin %1 is now available—you have %2. Would you like to install it now?")
                            .arg(window.newVersionText).arg(window.session.currentVersion)
                    case UpdateSession.Installing:
                        return qsTr("The package manager is installing the update; it may ask for an administrator’s password.")
                    case UpdateSession.Installed:
                        return qsTr("Restart Tidbin to start using the new version.")
                    }
                    return ""
                }
            }

            // Release notes: the text, or a link to them, or both.
            ColumnLayout {
                Layout.fillWidth: true
                visible: window.state === UpdateSession.Available
                spacing: 6

                Label {
                    text: qsTr("Release Notes:")
                    font.bold: true
                }
                Frame {
                    Layout.fillWidth: true
                    Layout.preferredHeight: 140
                    visible: window.session.notes.length > 0
                    padding: 8
                    background: Rectangle {
                        color: palette.base
                        border.color: palette.mid
                        radius: 4
                    }
                    ScrollView {
                        anchors.fill: parent
                        clip: true
                        Label {
                            objectName: "notes"
                            width: parent.width
                            wrapMode: Text.Wrap
                            textFormat: Text.PlainText
                            color: palette.text
                            text: window.session.notes
                        }
                    }
                }
                Label {
                    objectName: "notesLink"
                    visible: window.session.notesLink.length > 0
                    textFormat: Text.StyledText
                    linkColor: palette.highlight
                    text: "<a href=\"notes\">" + qsTr("Read the release notes") + "</a>"
                    onLinkActivated: Qt.openUrlExternally(window.session.notesLink)
                }
            }

            ColumnLayout {
                Layout.fillWidth: true
                visible: window.state === UpdateSession.Checking
                    || window.state === UpdateSession.Downloading
                    || window.state === UpdateSession.Installing
                spacing: 4

                ProgressBar {
                    objectName: "progress"
                    Layout.fillWidth: true
                    indeterminate: window.state !== UpdateSession.Downloading || window.session.fraction < 0
                    value: Math.max(0, window.session.fraction)
                }
                Label {
                    visible: window.state === UpdateSession.Downloading
                    opacity: 0.7
                    text: window.session.progressText
                }
            }

            RowLayout {
                Layout.fillWidth: true
                Layout.topMargin: 6
                spacing: 8

                Button {
                    objectName: "skipButton"
                    visible: window.state === UpdateSession.Available
                    text: qsTr("Skip This Version")
                    onClicked: window.session.skipThisVersion()
                }
                Item { Layout.fillWidth: true }
                Button {
                    objectName: "remindButton"
                    visible: window.state === UpdateSession.Available
                    text: qsTr("Remind Me Later")
                    onClicked: window.session.remindMeLater()
                }
                Button {
                    objectName: "installButton"
                    visible: window.state === UpdateSession.Available
                    highlighted: true
                    text: qsTr("Install Update")
                    onClicked: window.session.installUpdate()
                }
                Button {
                    objectName: "cancelButton"
                    visible: window.state === UpdateSession.Checking
                        || window.state === UpdateSession.Downloading
                    text: qsTr("Cancel")
                    onClicked: window.state === UpdateSession.Downloading ? window.session.cancel() : window.close()
                }
                Button {
                    objectName: "closeButton"
                    visible: window.state === UpdateSession.Failed
                        || window.state === UpdateSession.Installed
                    text: window.state === UpdateSession.Installed ? qsTr("Later") : qsTr("Close")
                    onClicked: window.close()
                }
                Button {
                    objectName: "tryAgainButton"
                    visible: window.state === UpdateSession.Failed
                    highlighted: true
                    text: qsTr("Try Again")
                    onClicked: window.session.tryAgain()
                }
                Button {
                    objectName: "restartButton"
                    visible: window.state === UpdateSession.Installed
                    highlighted: true
                    text: qsTr("Restart Tidbin")
                    onClicked: window.session.restartApplication()
                }
                Button {
                    objectName: "okButton"
                    visible: window.state === UpdateSession.UpToDate
                        || window.state === UpdateSession.ReleasePageOpened
                    highlighted: true
                    text: qsTr("OK")
                    onClicked: window.close()
                }
            }
        }
    }
}
