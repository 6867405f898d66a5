import QtQuick
import QtQuick.Controls
import Tidbin

// The frame every window holds its view in: the view takes the window's width and its own
// implicit height, and scrolls when the window (bounded by the screen) is shorter. A view
// that scrolls a part of itself (`scrollsItself`, to keep a bar of buttons in sight) takes
// the window's height instead. A tray popup's frame draws a border, so the popup stands out
// from a desktop of the same colour.
Flickable {
    id: frame

    property Item view: null
    property bool bordered: false
    // Whether the view scrolls a part of itself: it takes the frame's height then.
    property bool viewScrollsItself: false
    readonly property bool scrolls: contentHeight > height + 0.5

    width: parent ? parent.width : 0
    height: parent ? parent.height : 0
    contentWidth: width
    contentHeight: !view ? 0 : viewScrollsItself ? height : Math.ceil(view.implicitHeight)
    boundsBehavior: Flickable.StopAtBounds
    interactive: scrolls
    clip: scrolls

    onViewChanged: {
        if (!view)
            return
        view.parent = frame.contentItem
        view.x = 0
        view.y = 0
    }
    Binding {
        when: frame.view !== null
        target: frame.view
        property: "width"
        value: frame.width - (frame.scrolls ? scrollBar.width : 0)
    }
    Binding {
        when: frame.view !== null
        target: frame.view
        property: "height"
        value: frame.contentHeight
    }

    ScrollBar.vertical: ScrollBar {
        id: scrollBar
        policy: frame.scrolls ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
    }

    Rectangle {
        objectName: "border"
        parent: frame
        anchors.fill: parent
        z: 1
        visible: frame.bordered
        color: "transparent"
        border.width: 1
        border.color: Tints.outline(frame.palette)
    }
}
