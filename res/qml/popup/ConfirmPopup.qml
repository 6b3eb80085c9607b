import QtQuick 2.15
import CommonUI 1.0
import Zorva.ts 1.0
import "../control"

// Confirmation before removing or cancelling everything, or repairing without all files.
PopupFrame {
    id: popup
    enum Type { RemoveAll, CloseAllRepair, CloseAllSave, MissingNecessaryFiles, SingleMissingNecessaryFiles }
    property int popupType: ConfirmPopup.Type.RemoveAll
    property bool isUnrepairBar: true
    property int missNecessaryFileCount: 0
    property int missNecessaryFileIndex: 0
    // What the rows lack, one entry {name, reason} for each file.
    property var missingFiles: []
    readonly property int maxLines: 6
    signal removAllRepairComConfirm()
    signal removAllUnRepairConfirm()
    signal closeAllRepairConfirm()
    signal closeAllSaveConfirm()
    signal missNecessaryFileConfirm()
    signal singleMissNecessaryFileConfirm(int index)

    readonly property bool missing: popupType === ConfirmPopup.Type.MissingNecessaryFiles
                                    || popupType === ConfirmPopup.Type.SingleMissingNecessaryFiles
    readonly property var texts: {
        switch (popupType) {
        case ConfirmPopup.Type.CloseAllRepair:
            return ["popup.close_repair_all", "popup.close_repair_all.unrepair_not_repair",
                    "popup.close_repair_all.close", "popup.close_repair_all.ok"]
        case ConfirmPopup.Type.CloseAllSave:
            return ["popup.close_save_all", "popup.close_save_all.unsave_not_save",
                    "popup.close_save_all.close", "popup.close_save_all.ok"]
        case ConfirmPopup.Type.MissingNecessaryFiles:
        case ConfirmPopup.Type.SingleMissingNecessaryFiles:
            return ["popup.%1panorama_miss_necessary", "popup.panorama_miss_necessary. panorama_need_importing_file",
                    "popup.panorama_miss_necessary.repair", "popup.panorama_miss_necessary.add"]
        }
        return ["pupup.remove_all", isUnrepairBar ? "pupup.remove_all.delete_repair_all_files"
                                                  : "popup.remove_all.delete_completed_repair_all_files",
                "pupup.remove_all.close", "pupup.remove_all.ok"]
    }

    // Each row by name with the file it lacks, then what that means.
    readonly property string bodyText: {
        var lines = missing ? reasonLines(missingFiles, maxLines) : []
        lines.push(TS.Str(texts[1]))
        return lines.join("\n")
    }

    function show(type, unrepairBar, count, index) {
        popupType = type
        missingFiles = []
        if (type === ConfirmPopup.Type.RemoveAll) isUnrepairBar = !unrepairBar
        missNecessaryFileCount = count
        if (index >= 0) missNecessaryFileIndex = index
        open()
    }
    // The question before repairing rows that lack files, with what each lacks.
    function showMissing(type, count, index, files) {
        show(type, false, count, index)
        missingFiles = files
    }
    // The row asked about follows the rows that leave the list or join it above it (a repair
    // ahead of it ending, say); a question whose row left is withdrawn.
    function rowsRemoved(first, last) {
        if (!visible || popupType !== ConfirmPopup.Type.SingleMissingNecessaryFiles) return
        if (missNecessaryFileIndex > last) missNecessaryFileIndex -= last - first + 1
        else if (missNecessaryFileIndex >= first) close()
    }
    function rowsInserted(first, last) {
        if (visible && popupType === ConfirmPopup.Type.SingleMissingNecessaryFiles && missNecessaryFileIndex >= first)
            missNecessaryFileIndex += last - first + 1
    }
    function closeSide() {
        close()
        if (popupType === ConfirmPopup.Type.MissingNecessaryFiles) missNecessaryFileConfirm()
        else if (popupType === ConfirmPopup.Type.SingleMissingNecessaryFiles) singleMissNecessaryFileConfirm(missNecessaryFileIndex)
    }
    function confirmSide() {
        close()
        switch (popupType) {
        case ConfirmPopup.Type.RemoveAll:
            if (isUnrepairBar) removAllUnRepairConfirm()
            else removAllRepairComConfirm()
            break
        case ConfirmPopup.Type.CloseAllRepair: closeAllRepairConfirm(); break
        case ConfirmPopup.Type.CloseAllSave: closeAllSaveConfirm(); break
        }
    }

    contentItem: Column {
        // Return and Enter take the highlighted button.
        focus: true
        Keys.onReturnPressed: popup.confirmSide()
        Keys.onEnterPressed: popup.confirmSide()
        Item {
            width: popup.availableWidth
            height: title.height
            PopupTitle {
                id: title
                width: 324
                text: popup.texts[0].indexOf("%1") >= 0 ? TS.Str(popup.texts[0]).arg(popup.missNecessaryFileCount) : TS.Str(popup.texts[0])
            }
            CloseIcon { anchors.right: parent.right; onClicked: popup.close() }
        }
        Item { width: 1; height: 8 }
        PopupBody { objectName: "confirmBody"; width: popup.availableWidth - 56; text: popup.bodyText }
        Item { width: 1; height: 32 }
        Row {
            anchors.right: parent.right
            spacing: 8
            layoutDirection: CommonUI.isWin ? Qt.RightToLeft : Qt.LeftToRight
            CommonButton {
                id: closeButton
                objectName: "confirmClose"
                minimumW: 72
                text: TS.Str(popup.texts[2])
                onClicked: popup.closeSide()
            }
            GradientBackgroundButton {
                objectName: "confirmOk"
                text: TS.Str(popup.texts[3])
                onClicked: popup.confirmSide()
            }
        }
    }
}
