import QtQuick 2.15
import CommonUI 1.0
import Zorva.ts 1.0
import "../control"

// A recording whose end was not found.
PopupFrame {
    id: popup
    contentItem: Column {
        Item {
            width: popup.availableWidth
            height: title.height
            PopupTitle { id: title; width: 324; text: TS.Str("popup.miss_file_end") }
            CloseIcon { anchors.right: parent.right; onClicked: popup.close() }
        }
        Item { width: 1; height: 8 }
        PopupBody { width: popup.availableWidth; colorNormal: CommonUI.colorStandardBtnTextDisable; text: TS.Str("popup.miss_file_end.file_type_user_judge") }
        Item { width: 1; height: 24 }
        CommonCheckBox {
            id: notRemind
            text: TS.Str("popup.miss_file_end.not_remind")
            textWidth: QmlHelper.getTextWidth(CommonUI.getFontFamily(), CommonUI.sizeSmallFont, text) + 2
            maximumW: popup.availableWidth
            onToggled: {
                checked = !checked
                if (!FootageViewModel) return
                if (checked) FootageViewModel.notRemindMissingFileEndPopup()
                else FootageViewModel.remindMissingFileEndPopup()
            }
        }
        Item { width: 1; height: 12 }
        Item {
            width: popup.availableWidth
            height: 48
            HelpLink { anchors.verticalCenter: parent.verticalCenter; text: TS.Str("popup.miss_file_end.help") }
            CommonButton {
                objectName: "missingEndOk"
                anchors { right: parent.right; verticalCenter: parent.verticalCenter }
                type: CommonButton.Type.Accent
                text: TS.Str("popup.miss_file_end.ok")
                onClicked: popup.close()
            }
        }
    }
}
