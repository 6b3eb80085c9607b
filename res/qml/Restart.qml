import QtQuick 2.15
import QtQuick.Controls 2.15
import CommonUI 1.0
import Zorva.ts 1.0
import "control"

// Leave anyway? Closing while work is still running.
Popup {
    id: popup
    property string text: ""
    modal: true
    closePolicy: Popup.CloseOnEscape
    anchors.centerIn: Overlay.overlay
    width: 400
    padding: 24
    Overlay.modal: Rectangle { color: CommonUI.popupDimming }
    // Closed for the warning that takes its place: a restart that waits stays.
    property bool handingOver: false
    function handOver() { handingOver = true; close() }
    onAboutToShow: handingOver = false
    onClosed: {
        if (!handingOver) mainWindow.pendingLeave = null  // staying drops a restart that waited
        handingOver = false
    }
    background: Rectangle { color: CommonUI.popupStandard; radius: 8 }
    contentItem: Column {
        spacing: 24
        CommonText {
            width: popup.availableWidth
            text: popup.text
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignLeft
            font.pixelSize: 16
            font.weight: Font.DemiBold
        }
        Row {
            anchors.right: parent.right
            spacing: 12
            layoutDirection: CommonUI.isWin ? Qt.LeftToRight : Qt.RightToLeft
            CommonButton {
                objectName: "leaveOk"
                type: CommonButton.Type.Accent
                text: TS.Str("popup.exit.ok")
                onClicked: mainWindow.confirmLeave(popup)
            }
            CommonButton {
                objectName: "leaveCancel"
                text: TS.Str("popup.exit.cancel")
                onClicked: popup.close()
            }
        }
    }
}
