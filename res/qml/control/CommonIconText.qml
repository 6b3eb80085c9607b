import QtQuick 2.15
import QtQuick.Window 2.15
import CommonUI 1.0

Text {
    id: icon
    property bool hovered: false
    property bool pressed: false
    property bool animationEnabled: true
    property string iconsource: ""
    property color colorNormal: CommonUI.colorStandardBtnText
    property color colorHover: CommonUI.colorStandardBtnTextHover
    property color colorPress: CommonUI.colorStandardBtnTextPress
    property color colorDisable: CommonUI.colorStandardBtnTextDisable

    color: !enabled ? colorDisable : pressed ? colorPress : hovered ? colorHover : colorNormal
    Behavior on color { enabled: icon.animationEnabled; ColorAnimation { duration: CommonUI.durationAnimationFast } }
    font.family: CommonUI.iconFont
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
    Component.onCompleted: font.pixelSize = Math.max(1, Math.min(width, height))

    Image {
        anchors.fill: parent
        visible: icon.iconsource !== ""
        source: icon.iconsource
        sourceSize: Qt.size(width * Screen.devicePixelRatio, height * Screen.devicePixelRatio)
    }
}
