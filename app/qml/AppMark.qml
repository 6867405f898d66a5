import QtQuick
import Tidbin

// Tidbin's mark wherever it stands for the application: the bin with its bubbles, as the
// tray shows it. `tile` draws the application icon (the mark on the brand gradient); without
// it, the bare tray glyph, for a mark inside a line of text.
Image {
    property bool tile: true

    source: tile ? "qrc:/tidbin/dev.tidbin.Tidbin.svg" : "qrc:/tidbin/tray.svg"
    // Sharp at any size it is given and at 2x.
    sourceSize.width: 256
    sourceSize.height: 256
    fillMode: Image.PreserveAspectFit
    smooth: true
    Accessible.role: Accessible.Graphic
    Accessible.name: "Tidbin"
}
