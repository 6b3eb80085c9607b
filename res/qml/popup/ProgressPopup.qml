import QtQuick 2.15
import CommonUI 1.0
import Zorva.ts 1.0
import "../control"

// Progress of a long step, with a close button that stops it.
PopupFrame {
    id: popup
    property string closeText: ""
    property string titleText: ""
    property string infoText: ""
    property int progress: 0
    width: 400
    height: 200
    padding: 0
    onClosed: if (FootageViewModel && FootageViewModel.getIsLoading()) FootageViewModel.stopLoadingUnits()
    contentItem: Column {
        padding: 20
        CommonText { width: 360; height: 24; text: popup.titleText; font.pixelSize: 16; font.weight: Font.DemiBold }
        Item { width: 1; height: 24 }
        CommonText { width: 360; height: 20; text: popup.infoText; colorNormal: CommonUI.colorStandardSubtext }
        Item { width: 1; height: 12 }
        CommonProgressBar {
            width: 336
            anchors.horizontalCenter: parent.horizontalCenter
            value: popup.progress / 100
            onValueChanged: if (popup.progress === 100) popup.close()
        }
        Item { width: 1; height: 32 }
        CommonButton {
            anchors.horizontalCenter: parent.horizontalCenter
            height: 32
            minimumW: 60
            textSize: 14
            text: popup.closeText
            onClicked: {
                if (FootageViewModel) FootageViewModel.stopLoadingUnits()
                popup.close()
            }
        }
    }
}
