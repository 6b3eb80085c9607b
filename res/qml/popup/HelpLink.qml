import QtQuick 2.15
import CommonUI 1.0
import "../control"

// The link of the tip popups to the contact page.
CommonIconButton {
    iconSource: QmlHelper.qRes("img/leftbar/customerService.svg")
    iconSize: 14
    iconTextSpacing: 4
    colorText: CommonUI.rgba(235, 235, 245, 0.4)
    colorTextHover: CommonUI.rgba(235, 235, 245, 0.4)
    colorTextPress: CommonUI.rgba(235, 235, 245, 0.4)
    colorBtnHover: "#1E1E21"
    colorBtnPress: "#1E1E21"
    type: CommonButton.Type.Custom
    onClicked: {
        if (Report) Report.toolButton("service")
        if (AboutModel) AboutModel.contactClicked()
    }
}
