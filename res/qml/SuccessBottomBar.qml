import QtQuick 2.15
import Qt.labs.platform 1.1 as Platform
import CommonUI 1.0
import Zorva.ts 1.0
import "control"

// Bottom bar of the repaired files: remove all, cancel all, save all into a folder.
Rectangle {
    id: bar
    property int rowCount: 0
    color: "#1B1E21"

    Row {
        anchors { left: parent.left; leftMargin: 28; verticalCenter: parent.verticalCenter }
        spacing: 12
        CommonIconButton {
            enabled: bar.rowCount > 0
            type: CommonButton.Type.Standard
            iconSource: QmlHelper.qRes("img/bottombar/deleteall.svg")
            text: TS.Str("bottomtoolbar.remove_all")
            onClicked: FootageViewModel.openRemoveAllRepairComPopup()
        }
        CommonIconButton {
            enabled: FootageViewModel ? FootageViewModel.savingNum > 0 : false
            type: CommonButton.Type.Standard
            iconSource: QmlHelper.qRes("img/bottombar/closeall.svg")
            text: TS.Str("bottomtoolbar.cancel_all")
            onClicked: FootageViewModel.openCloseAllSavePopup()
        }
    }
    CommonButton {
        objectName: "saveAllButton"
        anchors { right: parent.right; rightMargin: 28; verticalCenter: parent.verticalCenter }
        type: CommonButton.Type.Accent
        minimumW: CommonUI.widthAccentBtn
        height: CommonUI.heightAccentBtn
        enabled: bar.rowCount > 0
        text: TS.Str("bottomtoolbar.save_all")
        onClicked: {
            AppSetting.checkAndUpdateLastSaveDir()
            folderDialog.open()
            folderDialog.folder = AppSetting.lastVisitedSaveDir  // once shown, as the widget fallback needs
        }
    }
    Platform.FolderDialog {
        id: folderDialog
        onAccepted: {
            var chosen = QmlHelper.chosenFolder(folder)
            var path = mainWindow.urlToPath(chosen)
            if (!FootageViewModel.checkWriteAuthority(path)) return
            FootageViewModel.saveAll(path)
            AppSetting.lastVisitedSaveDir = String(chosen)
        }
    }
}
