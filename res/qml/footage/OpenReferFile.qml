import QtQuick 2.15
import Qt.labs.platform 1.1

// The file dialog of a file line: second lens file, reference file or second reference file.
FileDialog {
    id: dialog
    property string kind: ""
    property int rowIndex: 0
    title: "Please choose a file"
    nameFilters: ["all files(*.mp4 *.zorv *.lrv)"]
    fileMode: kind === "addreferfile" ? FileDialog.OpenFiles : FileDialog.OpenFile

    function isVideo(url) { return /\.(mp4|zorv|lrv)$/i.test(String(url)) }
    function start() {
        open()
        folder = mainWindow.openDialogFolder()  // once shown, as the widget fallback needs
    }
    onAccepted: {
        if (files.length === 0 || !isVideo(files[0]) || !FootageViewModel) return
        var first = mainWindow.urlToPath(files[0])
        if (kind === "addreferfile") {
            FootageViewModel.addReferFile(rowIndex, first)
            if (files.length > 1 && isVideo(files[1])) FootageViewModel.changeDualReferFile(rowIndex, mainWindow.urlToPath(files[1]))
        } else if (kind === "adddualfile") {
            FootageViewModel.addDualFile(rowIndex, first)
        } else if (kind === "adddualreferfile") {
            FootageViewModel.changeDualReferFile(rowIndex, first)
        }
        var url = String(files[0])
        if (AppSetting) AppSetting.lastVisitedDir = url.substring(0, url.lastIndexOf("/"))
    }
}
