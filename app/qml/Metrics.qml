pragma Singleton
import QtQuick

// The measures of the panel and the windows, in logical pixels, written once.
QtObject {
    // The panel.
    readonly property int panelWidth: 380
    readonly property int rowHeight: 46
    readonly property int rowSpacing: 1
    readonly property int listMargin: 6
    // The list grows to this before it scrolls, or to where the panel takes two thirds of the
    // height it may have when that is more.
    readonly property int listMaxHeight: 470
    // The list keeps at least this much when the screen is short.
    readonly property int listMinHeight: 2 * rowHeight + 12

    // The windows.
    readonly property int settingsWidth: 480
    readonly property int welcomeWidth: 600
    readonly property int welcomeHeight: 600
    readonly property int updateWidth: 480
}
