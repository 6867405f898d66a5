import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tidbin

// The Settings window's content: Folders, Cleaning Up, General and Updates, 480 wide, as
// tall as its content. A new view is made each time the window is built, so the login item
// and the update setting are read afresh on every opening.
Pane {
    id: settings

    required property Preferences prefs
    // Absent: the update controls are disabled.
    property Updater updater: null
    required property LaunchAtLogin loginItem
    // "1.2 (34)".
    required property string version
    // The update site, named in the Updates section's footer.
    property string updateHost: ""

    // The folder dialog, without reopening the panel afterwards.
    signal addFolder()

    // The last login-item failure, shown under its toggle until a change succeeds.
    property string launchError: ""

    width: 480
    padding: 20

    readonly property color secondary: Qt.alpha(palette.windowText, 0.62)

    component SectionHeader: RowLayout {
        property alias text: title.text
        property string symbol: ""
        spacing: 6
        SymbolIcon {
            visible: symbol !== ""
            symbol: parent.symbol
            color: settings.secondary
            Layout.preferredWidth: 14
            Layout.preferredHeight: 14
        }
        Label {
            id: title
            font.bold: true
            color: settings.secondary
        }
    }

    component SectionBox: Rectangle {
        default property alias content: column.data
        Layout.fillWidth: true
        implicitHeight: column.implicitHeight + 16
        radius: 8
        color: palette.base
        border.color: Qt.alpha(palette.windowText, 0.12)
        ColumnLayout {
            id: column
            anchors.fill: parent
            anchors.margins: 8
            anchors.leftMargin: 12
            anchors.rightMargin: 12
            spacing: 6
        }
    }

    component Footer: Label {
        Layout.fillWidth: true
        Layout.bottomMargin: 12
        wrapMode: Text.Wrap
        font.pixelSize: 11
        color: settings.secondary
    }

    contentItem: ColumnLayout {
        spacing: 6

        // Folders
        SectionHeader {
            objectName: "foldersHeader"
            text: qsTr("Folders")
            symbol: "folder"
        }
        SectionBox {
            Label {
                objectName: "noFolders"
                visible: settings.prefs.folders.length === 0
                text: qsTr("No folders yet.")
                color: settings.secondary
            }
            Repeater {
                objectName: "folderRows"
                model: settings.prefs.folders
                delegate: RowLayout {
                    id: row
                    required property string modelData
                    Layout.fillWidth: true
                    spacing: 8
                    SymbolIcon {
                        symbol: "folder"
                        color: palette.windowText
                        Layout.preferredWidth: 16
                        Layout.preferredHeight: 16
                    }
                    Label {
                        objectName: "folderPath"
                        text: Format.abbreviate(row.modelData)
                        elide: Text.ElideMiddle
                        maximumLineCount: 1
                        Layout.fillWidth: true
                    }
                    Button {
                        objectName: "removeFolder"
                        text: qsTr("Remove")
                        onClicked: settings.prefs.removeFolder(row.modelData)
                    }
                }
            }
            RowLayout {
                Layout.fillWidth: true
                Item { Layout.fillWidth: true }
                Button {
                    objectName: "addFolder"
                    text: qsTr("Add Folder…")
                    onClicked: settings.addFolder()
                }
            }
        }
        Footer {
            text: qsTr("Tidbin looks for node_modules in these folders and every folder inside them, skipping hidden folders and ~/Library.")
        }

        // Cleaning Up
        SectionHeader {
            text: qsTr("Cleaning Up")
            symbol: "bubbles.and.sparkles"
        }
        SectionBox {
            Switch {
                objectName: "useTrash"
                Layout.fillWidth: true
                text: qsTr("Move to the Trash instead of deleting right away")
                checked: settings.prefs.useTrash
                onToggled: settings.prefs.useTrash = checked
            }
        }
        Footer {
            text: qsTr("Deleting frees the space right away. With the Trash, it comes back only when you empty it. Either way only node_modules folders are removed, never your code.")
        }

        // General
        SectionHeader {
            text: qsTr("General")
        }
        SectionBox {
            Layout.bottomMargin: 12
            Switch {
                id: launchAtLogin
                objectName: "launchAtLogin"
                Layout.fillWidth: true
                text: qsTr("Launch Tidbin at login")
                checked: settings.loginItem.isRegistered()
                // The toggle always ends up showing what the login item really is.
                onToggled: {
                    if (checked !== settings.loginItem.isRegistered())
                        settings.launchError = settings.loginItem.set(checked)
                    checked = settings.loginItem.isRegistered()
                }
            }
            Label {
                objectName: "launchError"
                visible: settings.launchError !== ""
                text: settings.launchError
                color: "#d70015"
                font.pixelSize: 11
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
        }

        // Updates
        SectionHeader {
            text: qsTr("Updates")
        }
        SectionBox {
            Switch {
                objectName: "checksAutomatically"
                Layout.fillWidth: true
                enabled: settings.updater !== null
                text: qsTr("Check for updates automatically")
                checked: settings.updater ? settings.updater.controller.automaticallyChecksForUpdates : true
                onToggled: {
                    if (settings.updater)
                        settings.updater.controller.automaticallyChecksForUpdates = checked
                }
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: 10
                Label {
                    text: qsTr("Version")
                    Layout.fillWidth: true
                }
                Label {
                    objectName: "version"
                    text: settings.version
                    color: settings.secondary
                }
                Button {
                    objectName: "checkNow"
                    text: qsTr("Check Now")
                    enabled: settings.updater !== null
                    onClicked: settings.updater.checkForUpdates()
                }
            }
        }
        Footer {
            Layout.bottomMargin: 0
            text: qsTr("Updates come from %1 and are verified before they’re installed.").arg(settings.updateHost)
        }
    }
}
