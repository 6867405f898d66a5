import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tidbin

// The Settings window's content: Folders, Look For, Cleaning Up, General and Updates, 480 wide, as
// tall as its content (the window follows it, and scrolls when the screen is shorter). A new
// view is made each time the window is built, so the login item and the update setting are
// read afresh on every opening.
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

    // addFolder(): the folder dialog, without reopening the panel afterwards.
    required property ViewActions actions
    // Why this build cannot check for updates, or empty.
    readonly property string updatesUnavailable: updater ? updater.controller.unavailableReason : ""

    // The last login-item failure, shown under its toggle until a change succeeds.
    property string launchError: ""
    // The folder removed last, until it is put back or the window closes: one click undoes it.
    property string removedFolder: ""

    // The folder list's rows: each folder with its own remove action.
    function folderRows(folders: var): var {
        const rows = []
        for (let i = 0; i < folders.length; ++i) {
            const path = folders[i]
            rows.push({ path: path, remove: () => {
                if (settings.prefs.removeFolder(path)) {
                    settings.removedFolder = path
                    // The button that was pressed went with its row: the keyboard moves to Undo.
                    undoButton.forceActiveFocus(Qt.TabFocusReason)
                }
            } })
        }
        return rows
    }
    function undoRemove() {
        if (removedFolder !== "")
            prefs.addFolders([removedFolder])
        removedFolder = ""
    }

    // The Look For rows: each kind with its own on/off action, and a way to say that the
    // keyboard is on it (its row is made anew when the choice changes).
    property string focusedKind: ""
    function kindRows(choices: var): var {
        const rows = []
        for (let i = 0; i < choices.length; ++i) {
            const choice = choices[i]
            rows.push({ id: choice.id, name: choice.name, folders: choice.folders, enabled: choice.enabled,
                        enable: on => settings.prefs.setKindEnabled(choice.id, on),
                        keepFocus: () => settings.focusedKind = choice.id })
        }
        return rows
    }

    // Settings closes with Escape, as any dialog does.
    Shortcut {
        sequences: ["Escape"]
        onActivated: settings.actions.close()
    }

    implicitWidth: Metrics.settingsWidth
    padding: 20

    readonly property color secondary: Tints.secondary(palette)

    component SectionHeader: RowLayout {
        id: header
        property alias text: title.text
        property string symbol: ""
        spacing: 6
        SymbolIcon {
            visible: header.symbol !== ""
            symbol: header.symbol
            color: Tints.secondary(header.palette)
            Layout.preferredWidth: 14
            Layout.preferredHeight: 14
        }
        TextLabel {
            id: title
            font.bold: true
            secondary: true
        }
    }

    component SectionBox: Rectangle {
        default property alias content: column.data
        Layout.fillWidth: true
        implicitHeight: column.implicitHeight + 16
        radius: 8
        color: palette.base
        border.color: Tints.faded(palette.windowText, 0.12)
        ColumnLayout {
            id: column
            anchors.fill: parent
            anchors.margins: 8
            anchors.leftMargin: 12
            anchors.rightMargin: 12
            spacing: 6
        }
    }

    component Footer: TextLabel {
        Layout.fillWidth: true
        Layout.bottomMargin: 12
        wrapMode: Text.Wrap
        maximumLineCount: 6
        pixelSize: 11
        secondary: true
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 6

        // Folders
        SectionHeader {
            objectName: "foldersHeader"
            text: qsTr("Folders")
            symbol: "folder"
        }
        SectionBox {
            TextLabel {
                objectName: "noFolders"
                visible: settings.prefs.folders.length === 0
                text: qsTr("No folders yet.")
                secondary: true
            }
            RowLayout {
                objectName: "undoRow"
                visible: settings.removedFolder !== ""
                Layout.fillWidth: true
                spacing: 8
                TextLabel {
                    objectName: "removedText"
                    Layout.fillWidth: true
                    elide: Text.ElideMiddle
                    secondary: true
                    text: qsTr("Removed %1").arg(Format.abbreviate(settings.removedFolder))
                }
                Button {
                    id: undoButton
                    objectName: "undoRemove"
                    text: qsTr("Undo")
                    onClicked: settings.undoRemove()
                }
            }
            Repeater {
                objectName: "folderRows"
                // Each folder with its own remove action, so the rows need nothing of the view.
                model: settings.folderRows(settings.prefs.folders)
                delegate: RowLayout {
                    id: row
                    required property var modelData
                    Layout.fillWidth: true
                    spacing: 8
                    SymbolIcon {
                        symbol: "folder"
                        color: row.palette.windowText
                        Layout.preferredWidth: 16
                        Layout.preferredHeight: 16
                    }
                    TextLabel {
                        objectName: "modulesPath"
                        text: Format.abbreviate(row.modelData.path)
                        elide: Text.ElideMiddle
                        Layout.fillWidth: true
                        ToolTip.text: row.modelData.path
                        ToolTip.visible: folderHover.hovered && truncated
                        ToolTip.delay: 600
                        HoverHandler {
                            id: folderHover
                        }
                    }
                    Button {
                        objectName: "removeFolder"
                        text: qsTr("Remove")
                        onClicked: row.modelData.remove()
                    }
                }
            }
            RowLayout {
                Layout.fillWidth: true
                Item { Layout.fillWidth: true }
                Button {
                    objectName: "addFolder"
                    text: qsTr("Add Folder…")
                    onClicked: settings.actions.addFolder()
                }
            }
        }
        Footer {
            objectName: "foldersFooter"
            text: settings.prefs.onlyNodeKind
                  ? qsTr("Tidbin looks for node_modules in these folders and every folder inside them, up to 16 levels deep; it does not look inside hidden folders.")
                  : qsTr("Tidbin looks for the folders below in these folders and every folder inside them, up to 16 levels deep. It does not look inside hidden folders, but finds hidden ones such as .venv and .next.")
        }

        // Look For
        SectionHeader {
            text: qsTr("Look For")
        }
        SectionBox {
            Repeater {
                // A change of a choice makes the rows anew: the one that had the keyboard
                // gets it back.
                model: settings.kindRows(settings.prefs.kindChoices)
                onItemAdded: (index, item) => {
                    if (item.objectName === "kind_" + settings.focusedKind)
                        item.forceActiveFocus(Qt.TabFocusReason)
                }
                delegate: FocusScope {
                    id: kind
                    required property var modelData
                    objectName: "kind_" + modelData.id
                    Layout.fillWidth: true
                    implicitWidth: kindLine.implicitWidth
                    implicitHeight: kindLine.implicitHeight
                    RowLayout {
                        id: kindLine
                        anchors.fill: parent
                        spacing: 8
                        CheckMark {
                            id: kindCheck
                            objectName: "kindCheck"
                            focus: true
                            text: kind.modelData.name
                            checked: kind.modelData.enabled
                            Accessible.description: kind.modelData.folders
                            onToggled: {
                                if (kindCheck.visualFocus)
                                    kind.modelData.keepFocus()
                                kind.modelData.enable(kindCheck.checked)
                                // Springs back when the change was refused (the last kind on).
                                kindCheck.checked = Qt.binding(() => kind.modelData.enabled)
                            }
                        }
                        TextLabel {
                            objectName: "kindFolders"
                            Layout.fillWidth: true
                            horizontalAlignment: Text.AlignRight
                            elide: Text.ElideRight
                            pixelSize: 11
                            secondary: true
                            text: kind.modelData.folders
                        }
                    }
                }
            }
        }
        Footer {
            text: qsTr("A folder is listed only where the files of its project prove its kind. Beyond node_modules, a folder inside a git repository must be one that git ignores.")
        }

        // Cleaning Up
        SectionHeader {
            text: qsTr("Cleaning Up")
            symbol: "bubbles.and.sparkles"
        }
        SectionBox {
            Toggle {
                objectName: "useTrash"
                Layout.fillWidth: true
                text: qsTr("Move to the Trash instead of deleting right away")
                checked: settings.prefs.useTrash
                onToggled: settings.prefs.useTrash = checked
            }
        }
        Footer {
            text: settings.prefs.onlyNodeKind
                  ? qsTr("Deleting frees the space right away. With the Trash, it comes back only when you empty it. Either way only node_modules folders are removed, never your code.")
                  : qsTr("Deleting frees the space right away. With the Trash, it comes back only when you empty it. Either way only folders your tools rebuild are removed, never your code.")
        }

        // General
        SectionHeader {
            text: qsTr("General")
        }
        SectionBox {
            Layout.bottomMargin: 12
            Toggle {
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
            TextLabel {
                objectName: "launchError"
                visible: settings.launchError !== ""
                text: settings.launchError
                color: Tints.red(palette.window)
                pixelSize: 11
                wrapMode: Text.Wrap
                maximumLineCount: 4
                Layout.fillWidth: true
            }
        }

        // Updates
        SectionHeader {
            text: qsTr("Updates")
        }
        SectionBox {
            Toggle {
                objectName: "checksAutomatically"
                Layout.fillWidth: true
                enabled: settings.updater !== null && settings.updatesUnavailable === ""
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
                TextLabel {
                    text: qsTr("Version")
                    Layout.fillWidth: true
                }
                TextLabel {
                    objectName: "version"
                    text: settings.version
                    secondary: true
                }
                Button {
                    objectName: "checkNow"
                    text: qsTr("Check Now")
                    enabled: settings.updater !== null && settings.updatesUnavailable === ""
                    onClicked: settings.updater.checkForUpdates()
                }
            }
        }
        Footer {
            objectName: "updatesFooter"
            Layout.bottomMargin: 0
            text: settings.updatesUnavailable !== "" ? settings.updatesUnavailable
                : qsTr("Updates come from %1 and are verified before they’re installed.").arg(settings.updateHost)
        }
    }
}
