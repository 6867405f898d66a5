pragma Singleton
import QtQuick

// The two brand colours, always used as a linear gradient in this order.
QtObject {
    readonly property color violet: Qt.rgba(0.55, 0.36, 0.96, 1)
    readonly property color magenta: Qt.rgba(0.85, 0.27, 0.94, 1)
    readonly property var colors: [violet, magenta]
}
