import QtQuick 2.15
import CommonUI 1.0

CommonButton {
    id: btn
    property Gradient gradientBtnNormal: CommonUI.gradientNormal
    property Gradient gradientBtnHover: CommonUI.gradientHover
    property Gradient gradientBtnPress: CommonUI.gradientPress
    property Gradient gradientBtnDisable: CommonUI.gradientDisable
    type: CommonButton.Type.Custom
    colorText: CommonUI.colorAccentBtnText
    colorTextHover: CommonUI.colorAccentBtnText
    colorTextPress: CommonUI.colorAccentBtnText
    colorTextDisable: CommonUI.colorStandardBtnTextDisable
    background: GradientBackground {
        radius: btn.radius
        enabled: btn.enabled
        hovered: btn.hovered
        pressed: btn.pressed
        gradientNormal: btn.gradientBtnNormal
        gradientHover: btn.gradientBtnHover
        gradientPress: btn.gradientBtnPress
        gradientDisable: btn.gradientBtnDisable
    }
}
