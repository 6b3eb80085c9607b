import QtQuick 2.15
import Qt.labs.platform 1.1 as Platform
import CommonUI 1.0
import Zorva.ts 1.0
import "control"

// Bottom bar of the files to repair: add, remove all, cancel all, repair all.
Rectangle {
    id: bar
    property int rowCount: 0
    readonly property int repairingNum: FootageViewModel ? FootageViewModel.repairingNum : 0
    signal addClicked()
    color: "#1B1E21"

    Row {
        anchors { left: parent.left; leftMargin: 28; verticalCenter: parent.verticalCenter }
        spacing: 12
        CommonIconButton {
            objectName: "addButton"
            visible: bar.repairingNum <= 0
            type: CommonButton.Type.Standard
            iconSource: QmlHelper.qRes("img/bottombar/add.svg")
            text: TS.Str("bottomtoolbar.add")
            onClicked: bar.addClicked()
        }
        CommonIconButton {
            objectName: "removeAllButton"
            enabled: bar.rowCount > 0
            type: CommonButton.Type.Standard
            iconSource: QmlHelper.qRes("img/bottombar/deleteall.svg")
            text: TS.Str("bottomtoolbar.remove_all")
            onClicked: FootageViewModel.openRemoveAllUnRepairPopup()
        }
        CommonIconButton {
            objectName: "cancelAllButton"
            opacity: bar.repairingNum > 0 ? 1 : 0
            enabled: bar.repairingNum > 0
            type: CommonButton.Type.Standard
            iconSource: QmlHelper.qRes("img/bottombar/closeall.svg")
            text: TS.Str("bottomtoolbar.cancel_all")
            onClicked: FootageViewModel.openCloseAllRepairPopup()
        }
    }
    CommonButton {
        objectName: "repairAllButton"
        anchors { right: parent.right; rightMargin: 28; verticalCenter: parent.verticalCenter }
        type: CommonButton.Type.Accent
        minimumW: CommonUI.widthAccentBtn
        height: CommonUI.heightAccentBtn
        enabled: bar.rowCount > bar.repairingNum
        text: TS.Str("bottomtoolbar.fix_all")
        onClicked: {
            if (FootageViewModel.checkRepairNecessaryFile() < bar.rowCount) FootageViewModel.openMissingNecessaryFilePopup()
            else FootageViewModel.startAllRepair()
        }
    }
}
