import QtQuick 2.15
import CommonUI 1.0

Rectangle {
    property bool hovered: false
    property bool pressed: false
    property Gradient gradientNormal: CommonUI.gradientNormal
    property Gradient gradientHover: CommonUI.gradientHover
    property Gradient gradientPress: CommonUI.gradientPress
    property Gradient gradientDisable: CommonUI.gradientDisable
    gradient: !enabled ? gradientDisable : pressed ? gradientPress : hovered ? gradientHover : gradientNormal
}
