import QtQuick
import QtQuick.Controls
import Tidbin

// The panel: header with totals, the list or an empty state, and the footer.
Pane {
    id: panel

    required property DesktopActions desktop
    required property CleanupStore store

    signal chooseFolder()
    signal openSettings()
    signal quit()

    width: 380
    padding: 0

    Label {
        text: Format.byteCount(0)
    }
}
