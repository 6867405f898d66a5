import QtQuick

// A row's size relative to the largest folder in the list: a 2 px capsule in the brand
// gradient, `fraction` of the width offered (nothing for 0, a negative or an undefined value).
Item {
    id: bar

    property real fraction: 0
    readonly property real barWidth: {
        const length = fraction * width
        return length > 0 ? length : 0
    }

    implicitHeight: 2

    Rectangle {
        width: bar.barWidth
        height: bar.height
        radius: height / 2
        opacity: 0.55
        visible: width > 0
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop { position: 0; color: Brand.violet }
            GradientStop { position: 1; color: Brand.magenta }
        }
    }
}
