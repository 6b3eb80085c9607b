import QtQuick 2.15
import CommonUI 1.0
import Zorva.ts 1.0
import "../control"

// A two-button question; each opening carries its own actions.
PopupFrame {
    id: popup
    property string okText: ""
    property string closeText: ""
    property string titleText: ""
    property string infoText: ""
    property var okFunc: null
    property var closeFunc: null

    function openPopup(ok, close) {
        okFunc = ok || null
        closeFunc = close || null
        open()
    }
    function finish(action) {
        okFunc = null
        closeFunc = null
        close()
        if (action) action()
    }
    onClosed: { okFunc = null; closeFunc = null }

    contentItem: Column {
        spacing: 0
        // Return and Enter take the highlighted button.
        focus: true
        Keys.onReturnPressed: popup.finish(popup.okFunc)
        Keys.onEnterPressed: popup.finish(popup.okFunc)
        Item {
            width: popup.availableWidth
            height: title.height
            PopupTitle { id: title; width: 324; text: TS.Str(popup.titleText) }
            CloseIcon { anchors.right: parent.right; onClicked: popup.close() }
        }
        Item { width: 1; height: 8 }
        PopupBody { width: 324; text: TS.Str(popup.infoText) }
        Item { width: 1; height: 32 }
        Row {
            anchors.right: parent.right
            height: 28
            spacing: 8
            layoutDirection: CommonUI.isWin ? Qt.RightToLeft : Qt.LeftToRight
            CommonButton {
                id: closeButton
                objectName: "basePopupClose"
                text: TS.Str(popup.closeText)
                onClicked: popup.finish(popup.closeFunc)
            }
            CommonButton {
                objectName: "basePopupOk"
                type: CommonButton.Type.Custom
                colorBtn: CommonUI.colorWarn; colorBtnHover: CommonUI.colorWarn
                colorBtnPress: CommonUI.colorWarn; colorBtnDisable: CommonUI.colorWarn
                text: TS.Str(popup.okText)
                onClicked: popup.finish(popup.okFunc)
            }
        }
    }
}
