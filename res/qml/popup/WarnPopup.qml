import QtQuick 2.15
import CommonUI 1.0
import Zorva.ts 1.0
import "../control"

// Warning after an import: files already listed, files of another type, both,
// or files refused for what they hold, each by name with its reason.
PopupFrame {
    id: popup
    enum Type { RepeatFile, UnSupportedFile, RepeatAndUnSupportedFile, RefusedFile }
    property int popupType: WarnPopup.Type.RepeatFile
    property int repeatFileCount: 0
    // RefusedFile: the refused files ({name, reason}) and whether files of
    // other types were left out beside them.
    property var refusedFiles: []
    property bool otherTypes: false
    readonly property int maxNames: 4

    readonly property bool single: popupType === WarnPopup.Type.RepeatFile && repeatFileCount <= 1
    readonly property var texts: {
        if (popupType === WarnPopup.Type.UnSupportedFile)
            return ["popup.file_type_not_supported", "popup.file_type_not_supported.support_repair_type",
                    "popup.file_type_not_supported.ok"]
        if (popupType === WarnPopup.Type.RepeatAndUnSupportedFile)
            return ["popup.import_error", "popup.import_error.unsupported_and_%1repeat_error", "popup.import_error.ok"]
        if (popupType === WarnPopup.Type.RefusedFile) return ["popup.import_error", "", "popup.import_error.ok"]
        if (single) return ["popup.file_already_exists", "", "popup.file_already_exists.ok"]
        return ["popup.import_repeat_files", "popup.import_repeat_files.%1files_already_exists", "popup.import_repeat_files.ok"]
    }
    // Each refused file by name with its reason (the first few of them),
    // then the files of other types and those already listed.
    readonly property string bodyText: {
        if (popupType === WarnPopup.Type.RefusedFile) {
            var lines = reasonLines(refusedFiles, maxNames)
            if (otherTypes) lines.push(TS.Str("popup.file_type_not_supported.support_repair_type"))
            if (repeatFileCount === 1) lines.push(TS.Str("popup.file_already_exists"))
            else if (repeatFileCount > 1) lines.push(TS.Str("popup.import_repeat_files.%1files_already_exists").arg(repeatFileCount))
            return lines.join("\n")
        }
        // One file already listed is told in the singular, as the refused files' list tells it.
        if (popupType === WarnPopup.Type.RepeatAndUnSupportedFile && repeatFileCount === 1)
            return TS.Str("popup.file_type_not_supported.support_repair_type") + "\n"
                   + TS.Str("popup.file_already_exists")
        if (texts[1] === "") return ""
        return texts[1].indexOf("%1") >= 0 ? TS.Str(texts[1]).arg(repeatFileCount) : TS.Str(texts[1])
    }
    readonly property bool refusing: visible && popupType === WarnPopup.Type.RefusedFile
    function show(type, count) {
        popupType = type
        repeatFileCount = count
        open()
    }
    // Files of another type left out: a list of refused files open for the
    // same import says so beneath it.
    function showUnsupported() {
        if (refusing) otherTypes = true
        else show(WarnPopup.Type.UnSupportedFile, 0)
    }
    function showRepeats(count) {
        if (count <= 0) return
        if (refusing) repeatFileCount = count
        else show(visible ? WarnPopup.Type.RepeatAndUnSupportedFile : WarnPopup.Type.RepeatFile, count)
    }
    // Files refused for what they hold: what an open warning of the same
    // import told stays beneath the list.
    function showRefused(names, reasons) {
        var files = refusing ? refusedFiles.slice() : []
        for (var i = 0; i < names.length; ++i) files.push({ name: names[i], reason: reasons[i] })
        var open = visible
        otherTypes = refusing ? otherTypes : open && (popupType === WarnPopup.Type.UnSupportedFile
                                                      || popupType === WarnPopup.Type.RepeatAndUnSupportedFile)
        var repeats = open && popupType !== WarnPopup.Type.UnSupportedFile ? repeatFileCount : 0
        refusedFiles = files
        show(WarnPopup.Type.RefusedFile, repeats)
    }

    padding: 0
    height: single ? 124 : popupType === WarnPopup.Type.RepeatAndUnSupportedFile ? 220
          : popupType === WarnPopup.Type.RefusedFile ? Math.max(172, 124 + body.implicitHeight) : 172
    contentItem: Item {
        // Return and Enter take the button.
        focus: true
        Keys.onReturnPressed: popup.close()
        Keys.onEnterPressed: popup.close()
        Item {
            id: titleRow
            x: 20; y: 10
            width: parent.width - 40
            height: 44
            Image {
                id: warnIcon
                anchors.verticalCenter: parent.verticalCenter
                width: 24; height: 24
                sourceSize: Qt.size(48, 48)
                source: QmlHelper.qRes("img/popup/warn.svg")
            }
            PopupTitle {
                anchors { left: warnIcon.right; leftMargin: 8; right: close.left; verticalCenter: parent.verticalCenter }
                text: TS.Str(popup.texts[0])
            }
            CloseIcon { id: close; anchors { right: parent.right; verticalCenter: parent.verticalCenter }
                        onClicked: popup.close() }
        }
        PopupBody {
            id: body
            objectName: "warnBody"
            x: 52
            anchors.top: titleRow.bottom
            width: 304
            visible: !popup.single
            colorNormal: CommonUI.colorStandardBtnTextDisable
            text: popup.bodyText
        }
        CommonButton {
            objectName: "warnOk"
            anchors { right: parent.right; bottom: parent.bottom; margins: 20 }
            type: CommonButton.Type.Warn
            minimumW: 60
            text: TS.Str(popup.texts[2])
            onClicked: popup.close()
        }
    }
}
