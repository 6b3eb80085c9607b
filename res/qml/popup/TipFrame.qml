import QtQuick 2.15
import CommonUI 1.0
import Zorva.ts 1.0
import "../control"

// The frame of the two tip popups: title bar, body, line, bottom bar with help link and OK.
PopupFrame {
    id: popup
    property string titleKey: ""
    property string helpKey: ""
    property string okKey: ""
    default property alias body: bodyHolder.data
    width: 518
    padding: 0
    panelColor: CommonUI.rgb(21, 24, 26)
    contentItem: Column {
        CommonRectangle {
            width: popup.width
            height: titleText.height + 28
            color: CommonUI.rgb(30, 33, 35)
            cornersRadius: [8, 8, 0, 0]
            CommonText {
                id: titleText
                anchors.centerIn: parent
                text: TS.Str(popup.titleKey)
                font.pixelSize: 16
                font.weight: CommonUI.getFontWeight(600)
            }
            CloseIcon {
                anchors { right: parent.right; rightMargin: 20; verticalCenter: parent.verticalCenter }
                width: 20; height: 20
                onClicked: popup.close()
            }
        }
        Item {
            width: popup.width
            height: bodyHolder.childrenRect.height + 36
            Item { id: bodyHolder; x: 20; y: 16; width: parent.width - 40 }
        }
        Rectangle { width: popup.width; height: 1; color: CommonUI.rgb(30, 33, 35) }
        Item {
            width: popup.width
            height: 52
            HelpLink { anchors { left: parent.left; leftMargin: 12; verticalCenter: parent.verticalCenter }
                       text: TS.Str(popup.helpKey) }
            CommonButton {
                anchors { right: parent.right; rightMargin: 20; verticalCenter: parent.verticalCenter }
                type: CommonButton.Type.Custom
                minimumW: 60
                colorBtn: CommonUI.rgb(255, 210, 0); colorBtnHover: CommonUI.colorBrandHover
                colorBtnPress: CommonUI.colorBrandPress; colorBtnDisable: CommonUI.colorBrandDisable
                colorText: CommonUI.colorAccentBtnText; colorTextHover: CommonUI.colorAccentBtnText
                colorTextPress: CommonUI.colorAccentBtnText
                text: TS.Str(popup.okKey)
                onClicked: popup.close()
            }
        }
    }
}
