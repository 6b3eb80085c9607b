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
        var start = ""
        if (AppSetting) {
            AppSetting.checkAndUpdateLastSaveDir()
            start = AppSetting.lastVisitedSaveDir
        }
        var name = FootageViewModel ? FootageViewModel.saveDefaultName(rowIndex, mainPath.substring(mainPath.lastIndexOf("/") + 1)) : ""
        if (Report) Report.toolButton(resave ? "resave" : "save")
        // Folder and name go to the shown dialog: the widget fallback drops them before.
        // The name is escaped: a "#", "?" or "%" in it is no part of the URL's syntax.
        open()
        folder = start
        if (name !== "") currentFile = String(folder) + "/" + encodeURIComponent(name)
    }
    onAccepted: {
        // The next save starts where this one went (a typed path may name another folder than the one shown).
        var saved = String(file)
        if (AppSetting) AppSetting.lastVisitedSaveDir = saved.substring(0, saved.lastIndexOf("/"))
        if (FootageViewModel) FootageViewModel.saveRes(rowIndex, mainWindow.urlToPath(file))
    }
}
