import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tidbin

// One node_modules folder of the panel's list: checkbox, name, where it is and how long ago
// it was used, its size over a bar relative to the largest folder. A click toggles it; while
// its folder is being removed it dims and ignores clicks. The row only asks: the panel acts
// on its signals, and owns the context menu. Hovering shows the folder button in a place
// kept for it, so the texts never move; the full path is in the path's tooltip.
Item {
    id: row

    // The model's roles.
    required property int index
    required property string name
    required property string displayPath
    required property string folderPath
    required property string projectPath
    required property date lastUsed
    required property bool hasSize
    required property double size
    required property bool isSelected
    required property bool isDeleting
    // A removal stopped part way: the size is what is left.
    required property bool partlyRemoved
    // The folder cannot be read: the size is only what could be seen.
    required property bool sizeIsPartial
    // The folder's own name ("target", ".venv"), shown beside the project's when it is not
    // node_modules, and its kind for people ("Rust build output").
    required property string folderName
    required property string kindName

    // Given by the list.
    property double largest: 0
    property bool useTrash: false
    property date now: new Date()
    // The keyboard's current row of a focused list.
    property bool current: false

    readonly property bool hovered: hover.hovered
    // The name's tooltip: the whole name and the folder's path.
    readonly property string nameTip: name + "\n" + folderPath
    // Why the size is not the whole folder's, for its tooltip; empty when it is.
    readonly property string sizeNote: partlyRemoved ? qsTr("Removing it stopped part way; this much is still there.")
                                     : sizeIsPartial ? qsTr("You don’t have permission to read this folder, so only what could be seen is counted.")
                                     : ""
    readonly property real fraction: !hasSize || largest <= 0 ? 0 : size / largest
    // More than 182 days since last use.
    readonly property bool isStale: now.getTime() - lastUsed.getTime() > CleanupStore.StaleAfterSeconds * 1000

    // A click on the row or its box; `shift` ticks every row from the last one clicked.
    signal toggleRequested(bool shift)
    signal deleteRequested()
    signal showRequested()
    // The context menu, at (x, y) in the row.
    signal menuRequested(real x, real y)

    implicitWidth: Metrics.panelWidth - 2 * Metrics.listMargin
    implicitHeight: Metrics.rowHeight

    Accessible.role: Accessible.ListItem
    Accessible.name: name
    Accessible.description: isDeleting ? deletingText.text
                                       : displayPath + ", " + age.text + (hasSize ? ", " + sizeText.text : "")
    Accessible.checkable: true
    Accessible.checked: isSelected

    HoverHandler {
        id: hover
    }

    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        onClicked: mouse => {
            if (mouse.button === Qt.RightButton)
                row.menuRequested(mouse.x, mouse.y)
            else if (!row.isDeleting)
                row.toggleRequested((mouse.modifiers & Qt.ShiftModifier) !== 0)
        }
    }

    Rectangle {
        objectName: "background"
        anchors.fill: parent
        radius: 8
        color: row.isSelected ? Tints.faded(palette.highlight, 0.12)
             : row.hovered ? Tints.faded(palette.windowText, 0.06)
             : "transparent"
        border.width: row.current ? 1 : 0
        border.color: Tints.faded(palette.highlight, 0.7)
        Behavior on color { ColorAnimation { duration: 120; easing.type: Easing.OutQuad } }
    }

    SizeBar {
        objectName: "sizeBar"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.leftMargin: 8
        anchors.rightMargin: 8
        anchors.bottomMargin: 2
        height: 2
        fraction: row.fraction
    }

    RowLayout {
        id: content
        objectName: "content"

        anchors.fill: parent
        anchors.leftMargin: 8
        anchors.rightMargin: 8
        anchors.topMargin: 6
        anchors.bottomMargin: 6
        spacing: 9
        opacity: row.isDeleting ? 0.5 : 1
        Behavior on opacity { NumberAnimation { duration: 200; easing.type: Easing.OutQuad } }

        CheckMark {
            id: checkBox
            objectName: "checkBox"
            padding: 0
            focusPolicy: Qt.NoFocus
            enabled: !row.isDeleting
            checkState: row.isSelected ? Qt.Checked : Qt.Unchecked
            // The store decides; the box shows what it says.
            nextCheckState: function () {
                row.toggleRequested(false)
                return checkState
            }
            Accessible.name: row.name
        }

        ColumnLayout {
            // Takes what the controls leave; its texts cut themselves to fit.
            Layout.fillWidth: true
            Layout.preferredWidth: 0
            Layout.minimumWidth: 0
            spacing: 2

            // The name and, for other kinds, the folder's own name just after it. Placed by
            // hand: each text's width follows the line's, which a layout would make a loop of.
            Item {
                id: nameLine
                Layout.fillWidth: true
                implicitHeight: nameText.implicitHeight

                TextLabel {
                    id: nameText
                    objectName: "name"
                    // All the line leaves beside the folder's name; never wider than its text.
                    // Whole pixels, or rounding would cut a text that fits.
                    width: Math.max(0, Math.min(Math.ceil(implicitWidth) + 1,
                                                nameLine.width - (folderLabel.visible ? folderLabel.implicitWidth + 6 : 0)))
                    text: row.name
                    font.weight: Font.DemiBold
                    // Cut in the middle: "repo › package" keeps the repository and the package.
                    elide: Text.ElideMiddle
                    ToolTip.text: row.nameTip
                    ToolTip.visible: nameHover.hovered
                    ToolTip.delay: 600
                    HoverHandler {
                        id: nameHover
                    }
                }
                TextLabel {
                    id: folderLabel
                    objectName: "folderName"
                    x: nameText.width + 6
                    anchors.baseline: nameText.baseline
                    visible: row.folderName !== "node_modules"
                    pixelSize: 11
                    secondary: true
                    text: row.folderName
                    ToolTip.text: row.kindName
                    ToolTip.visible: folderHover.hovered && row.kindName !== ""
                    ToolTip.delay: 400
                    HoverHandler {
                        id: folderHover
                    }
                }
            }

            // Where the project is and how long ago it was used, or that it is being removed.
            Item {
                id: pathLine
                Layout.fillWidth: true
                implicitHeight: age.implicitHeight

                TextLabel {
                    id: deletingText
                    visible: row.isDeleting
                    width: pathLine.width
                    pixelSize: 11
                    secondary: true
                    text: row.useTrash ? qsTr("Moving to Trash…") : qsTr("Deleting…")
                }
                TextLabel {
                    id: path
                    visible: !row.isDeleting
                    // Gives up width first; never wider than its text, so the age follows it.
                    width: Math.max(0, Math.min(Math.ceil(implicitWidth) + 1,
                                                pathLine.width - dot.implicitWidth - age.implicitWidth - 8))
                    pixelSize: 11
                    secondary: true
                    elide: Text.ElideMiddle
                    text: row.displayPath
                    ToolTip.text: row.projectPath
                    ToolTip.visible: pathHover.hovered
                    ToolTip.delay: 600
                    HoverHandler {
                        id: pathHover
                    }
                }
                TextLabel {
                    id: dot
                    x: path.width + 4
                    visible: !row.isDeleting
                    pixelSize: 11
                    secondary: true
                    text: "·"
                }
                TextLabel {
                    id: age
                    x: dot.x + dot.width + 4
                    width: implicitWidth
                    visible: !row.isDeleting
                    pixelSize: 11
                    secondary: !row.isStale
                    color: row.isStale ? Tints.orange(palette.window) : Tints.faded(palette.windowText, 0.6)
                    elide: Text.ElideNone
                    text: Format.age(row.lastUsed, row.now)
                }
            }
        }

        Item {
            implicitWidth: 6
        }

        IconButton {
            id: showButton
            objectName: "showButton"
            symbol: "folder"
            tip: qsTr("Show in File Manager")
            focusPolicy: Qt.NoFocus
            // Its place is always kept, so nothing moves when it shows.
            opacity: row.hovered && !row.isDeleting ? 1 : 0
            enabled: opacity > 0
            Behavior on opacity { NumberAnimation { duration: 120; easing.type: Easing.OutQuad } }
            onClicked: row.showRequested()
        }

        Item {
            Layout.minimumWidth: 58
            implicitWidth: Math.max(58, sizeText.implicitWidth)
            implicitHeight: sizeText.implicitHeight

            BusyIndicator {
                objectName: "sizeSpinner"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                visible: row.isDeleting || !row.hasSize
                // Only while it can be seen: a running indicator keeps the event loop awake.
                running: visible && row.Window.window !== null && row.Window.window.visible
                width: row.isDeleting ? 16 : 12
                height: width
                padding: 0
            }
            TextLabel {
                id: sizeText
                objectName: "sizeText"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                visible: !row.isDeleting && row.hasSize
                pixelSize: 12
                tabular: true
                secondary: row.size < CleanupStore.LargeSize
                font.weight: row.size >= CleanupStore.HugeSize ? Font.DemiBold : Font.Normal
                color: row.partlyRemoved ? Tints.orange(palette.window) : (secondary ? Tints.secondary(palette) : palette.windowText)
                text: !row.hasSize ? "" : row.partlyRemoved ? qsTr("%1 left").arg(Format.byteCount(row.size))
                                        : row.sizeIsPartial ? Format.atLeast(row.size)
                                        : Format.byteCount(row.size)
                ToolTip.text: row.sizeNote
                ToolTip.visible: row.sizeNote !== "" && sizeHover.hovered
                ToolTip.delay: 400
                HoverHandler {
                    id: sizeHover
                }
            }
        }
    }
}
