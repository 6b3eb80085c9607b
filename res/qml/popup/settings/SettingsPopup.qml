import QtQuick 2.15
import QtQuick.Controls 2.15
import CommonUI 1.0
import CommonIcon 1.0
import Zorva.ts 1.0
import "../../control"
import ".."

// The preferences page.
Popup {
    id: popup
    signal changeThumbnail()
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape
    padding: 0
    clip: true
    anchors.centerIn: Overlay.overlay
    width: 480
    height: settingsContent.height + title.height + 24 + 20
    Overlay.modal: Rectangle { color: CommonUI.popupDimming; radius: CommonUI.isWin ? 8 : 16 }
    background: Rectangle { color: "#25262A"; radius: CommonUI.radiusBig }

    contentItem: Item {
        CommonText {
            id: title
            height: 28
            anchors { top: parent.top; topMargin: 4; left: parent.left; leftMargin: CommonUI.isWin ? 24 : 0 }
            width: CommonUI.isWin ? implicitWidth : parent.width
            horizontalAlignment: CommonUI.isWin ? Text.AlignLeft : Text.AlignHCenter
            text: TS.Str("settings.title")
            font.pixelSize: 14
            font.weight: Font.Medium
            colorNormal: CommonUI.colorStandardBtnTextDisable
        }
        Rectangle {
            anchors { top: title.bottom; topMargin: 4; left: parent.left; right: parent.right }
            height: 1; color: "black"; opacity: 0.5
        }
        CloseIcon {
            anchors { top: parent.top; right: parent.right; margins: 8 }
            onClicked: popup.close()
        }
        SettingsContent {
            id: settingsContent
            objectName: "settingsContent"
            anchors { top: title.bottom; topMargin: 24; left: parent.left; leftMargin: 24; right: parent.right; rightMargin: 24 }
            onShowToast: toast.show(text, 3000)
            onChangeThumbnail: popup.changeThumbnail()
        }
        CommonToast { id: toast; objectName: "settingsToast"; y: 52 }
    }
}
