import QtQuick 2.15
import CommonUI 1.0
import Zorva.ts 1.0
import "../control"

// Warning after an import: files already listed, files of another type, both,
// or empty files.
PopupFrame {
    id: popup
    enum Type { RepeatFile, UnSupportedFile, RepeatAndUnSupportedFile, EmptyFile }
    property int popupType: WarnPopup.Type.RepeatFile
    property int repeatFileCount: 0
    property var emptyNames: []
    readonly property int maxNames: 4

    readonly property bool single: popupType === WarnPopup.Type.RepeatFile && repeatFileCount <= 1
    readonly property var texts: {
        if (popupType === WarnPopup.Type.UnSupportedFile)
            return ["popup.file_type_not_supported", "popup.file_type_not_supported.support_repair_type",
                    "popup.file_type_not_supported.ok"]
        if (popupType === WarnPopup.Type.RepeatAndUnSupportedFile)
            return ["popup.import_error", "popup.import_error.unsupported_and_%1repeat_error", "popup.import_error.ok"]
        if (popupType === WarnPopup.Type.EmptyFile) return ["popup.import_error", "", "popup.import_error.ok"]
        if (single) return ["popup.file_already_exists", "", "popup.file_already_exists.ok"]
        return ["popup.import_repeat_files", "popup.import_repeat_files.%1files_already_exists", "popup.import_repeat_files.ok"]
    }
    // Each empty file by name with the reason, the first few of them.
    readonly property string bodyText: {
        if (popupType === WarnPopup.Type.EmptyFile) {
            var lines = []
            for (var i = 0; i < emptyNames.length && i < maxNames; ++i)
                lines.push(TS.Str("footageitem.fail_reason").arg(emptyNames[i]).arg(TS.Str("repair.file_empty")))
            if (emptyNames.length > maxNames) lines.push("…")
            return lines.join("\n")
        }
        if (texts[1] === "") return ""
        return texts[1].indexOf("%1") >= 0 ? TS.Str(texts[1]).arg(repeatFileCount) : TS.Str(texts[1])
    }
    function show(type, count) {
        popupType = type
        repeatFileCount = count
        open()
    }
    function showEmpty(names) {
        emptyNames = names
        show(WarnPopup.Type.EmptyFile, 0)
    }

    padding: 0
    height: single ? 124 : popupType === WarnPopup.Type.RepeatAndUnSupportedFile ? 220
          : popupType === WarnPopup.Type.EmptyFile ? Math.max(172, 124 + body.implicitHeight) : 172
    contentItem: Item {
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
