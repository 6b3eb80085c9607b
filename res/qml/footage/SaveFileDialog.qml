import QtQuick 2.15
import Qt.labs.platform 1.1

// The save dialog of a repaired row.
FileDialog {
    id: dialog
    property int rowIndex: 0
    property string mainPath: ""
    title: "Save file"
    fileMode: FileDialog.SaveFile
    nameFilters: ["all files(*.mp4 *.zorv *.lrv)"]

    function start(resave) {
        if (AppSetting) {
            AppSetting.checkAndUpdateLastSaveDir()
            folder = AppSetting.lastVisitedSaveDir
        }
        var name = FootageViewModel ? FootageViewModel.saveDefaultName(mainPath.substring(mainPath.lastIndexOf("/") + 1)) : ""
        if (name !== "") currentFile = String(folder) + "/" + name
        if (Report) Report.toolButton(resave ? "resave" : "save")
        open()
    }
    onAccepted: {
        if (AppSetting) AppSetting.lastVisitedSaveDir = String(folder)
        if (FootageViewModel) FootageViewModel.saveRes(rowIndex, mainWindow.urlToPath(file))
    }
}
