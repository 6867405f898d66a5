import QtQuick
import Tidbin

// Tidbin's mark wherever it stands for the application: the bin with its bubbles, as the
// tray shows it. `tile` draws the application icon (the mark on the brand gradient); without
// it, the bare tray glyph, for a mark inside a line of text.
Image {
    property bool tile: true

    source: tile ? "qrc:/tidbin/dev.tidbin.Tidbin.svg" : "qrc:/tidbin/tray.svg"
    // Drawn at the size it is given (the image scales that by the screen's pixel ratio), so
    // sharp at 2x without holding a larger picture than it shows.
    sourceSize.width: width
    sourceSize.height: height
    fillMode: Image.PreserveAspectFit
    // Drawn again for each view rather than kept in the shared image cache, whose expiry
    // timer would wake the program half a minute after a closed view let go of it.
    cache: false
    smooth: true
    Accessible.role: Accessible.Graphic
    Accessible.name: "Tidbin"
}
