import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tidbin

// The outcome of the last delete run: what went, and which folders could not be deleted.
Rectangle {
    id: banner

    // A CleanupResult, or nothing (the banner is then hidden by its owner).
    property var result: null
    readonly property bool ok: !result || result.failed.length === 0
    readonly property color tint: ok ? Tints.green(palette.window) : Tints.orange(palette.window)
    // The Trash refused folders: they can be deleted outright instead.
    readonly property bool trashFailed: !ok && result.method === "trash"

    // "Delete Instead…" was clicked.
    signal deleteInstead()

    implicitWidth: 360
    implicitHeight: row.implicitHeight + 16
    radius: 8
    color: Tints.faded(tint, 0.1)

    Accessible.role: Accessible.AlertMessage
    Accessible.name: (headline.text + " " + detail.text + " " + failures.text + " " + reason.text).trim()

    RowLayout {
        id: row

        anchors.fill: parent
        anchors.margins: 8
        spacing: 8

        SymbolIcon {
            objectName: "icon"
            Layout.alignment: Qt.AlignTop
            Layout.topMargin: 1
            implicitWidth: 14
            implicitHeight: 14
            symbol: banner.ok ? "checkmark.circle.fill" : "exclamationmark.triangle.fill"
            color: banner.tint
        }
        ColumnLayout {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignTop
            spacing: 2

            TextLabel {
                id: headline
                objectName: "headline"
                Layout.fillWidth: true
                visible: text.length > 0
                pixelSize: 12
                font.weight: Font.DemiBold
                text: Format.cleanupHeadline(banner.result)
            }
            TextLabel {
                id: detail
                objectName: "detail"
                Layout.fillWidth: true
                visible: text.length > 0
                pixelSize: 11.5
                secondary: true
                text: Format.cleanupDetail(banner.result)
            }
            TextLabel {
                id: failures
                objectName: "failures"
                Layout.fillWidth: true
                visible: text.length > 0
                pixelSize: 11.5
                secondary: true
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
                text: Format.cleanupFailures(banner.result)
                ToolTip.text: banner.result && banner.result.failureDetails ? banner.result.failureDetails : ""
                ToolTip.visible: failuresHover.hovered && ToolTip.text.length > 0
                HoverHandler {
                    id: failuresHover
                }
            }
            TextLabel {
                id: reason
                objectName: "reason"
                Layout.fillWidth: true
                visible: text.length > 0
                pixelSize: 11.5
                wrapMode: Text.Wrap
                maximumLineCount: 3
                elide: Text.ElideRight
                text: Format.cleanupReason(banner.result)
            }
            Button {
                objectName: "deleteInstead"
                visible: banner.trashFailed
                Layout.alignment: Qt.AlignRight
                text: qsTr("Delete Instead…")
                font.pointSize: Format.points(11.5)
                topPadding: 2
                bottomPadding: 2
                Accessible.name: text
                onClicked: banner.deleteInstead()
            }
        }
    }
}
