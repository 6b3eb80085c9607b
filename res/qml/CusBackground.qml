import QtQuick 2.15
import QtGraphicalEffects 1.15

// The window background with rounded corners cut by an opacity mask.
Rectangle {
    id: bg
    color: "#15181A"
    layer.enabled: true
    layer.effect: OpacityMask {
        maskSource: Rectangle { width: bg.width; height: bg.height; radius: bg.radius }
    }
}
