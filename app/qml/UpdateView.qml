import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tidbin

// The update framework's window: one page per state of the session, with its buttons.
// The framework decides the state; every button calls the session back, and a button that
// ends the window asks the host to close it (which ends the session).
Pane {
    id: window

    required property UpdateSession session
    // close(): the window goes, and the framework's session with it.
    required property ViewActions actions

    readonly property int state: window.session.state
    readonly property string newVersionText: window.session.newBuild.length > 0
        ? qsTr("%1 (%2)").arg(window.session.newVersion).arg(window.session.newBuild)
        : window.session.newVersion

    implicitWidth: Metrics.updateWidth
    padding: 20

    function close() {
        window.actions.close()
    }

    RowLayout {
        anchors.fill: parent
        id: content

        spacing: 16

        AppMark {
            Layout.alignment: Qt.AlignTop
            Layout.preferredWidth: 48
            Layout.preferredHeight: 48
        }

        ColumnLayout {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignTop
            spacing: 10

            TextLabel {
                objectName: "heading"
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                pixelSize: 15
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

            TextLabel {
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

                TextLabel {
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
                        TextLabel {
                            objectName: "notes"
                            width: parent.width
                            wrapMode: Text.Wrap
                            textFormat: Text.PlainText
                            color: palette.text
                            text: window.session.notes
                        }
                    }
                }
                TextLabel {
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
                TextLabel {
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
