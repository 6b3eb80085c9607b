import QtQuick 2.15
import Qt.labs.platform 1.1

// The file-open dialog of the main window, opened at once when loaded.
FileDialog {
    id: dialog
    signal finished()
    title: "Please choose a file"
    fileMode: FileDialog.OpenFiles
    nameFilters: ["all files(*.mp4 *.zorv *.lrv)"]
    onAccepted: {
        var paths = []
        for (var i = 0; i < files.length; ++i) paths.push(mainWindow.urlToPath(files[i]))
        if (paths.length > 0 && FootageViewModel) FootageViewModel.addUnits(paths)
        var current = String(file)
        if (AppSetting && current !== "") AppSetting.lastVisitedDir = current.substring(0, current.lastIndexOf("/"))
        finished()
    }
    onRejected: finished()
    Component.onCompleted: {
        open()
        folder = mainWindow.openDialogFolder()  // once shown, as the widget fallback needs
    }
}
