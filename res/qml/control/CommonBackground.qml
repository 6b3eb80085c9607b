import QtQuick 2.15
import CommonUI 1.0

Rectangle {
    property bool hovered: false
    property bool pressed: false
    property color colorNormal: CommonUI.colorStandardBtnText
    property color colorHover: CommonUI.colorStandardBtnTextHover
    property color colorPress: CommonUI.colorStandardBtnTextPress
    property color colorDisable: CommonUI.colorStandardBtnTextDisable

    color: !enabled ? colorDisable : pressed ? colorPress : hovered ? colorHover : colorNormal
    Behavior on color { ColorAnimation { duration: CommonUI.durationAnimationFast } }
}
