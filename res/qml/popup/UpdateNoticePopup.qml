import QtQuick 2.15
import CommonUI 1.0
import Zorva.ts 1.0
import "../control"

// What an update check tells: a newer version (with its download page when
// it has one), being up to date, or the failure. It leaves the window usable.
PopupFrame {
    id: popup
    modal: false
    property string titleKey: ""
    property string textKey: ""
    property string value: ""
    property string link: ""

    function show(title, text, textValue, page) {
        titleKey = title
        textKey = text
        value = textValue
        link = /^https:\/\//.test(page) ? page : ""
        open()
    }

    contentItem: Column {
        spacing: 0
        Item {
            width: popup.availableWidth
            height: title.height
            PopupTitle { id: title; objectName: "updateTitle"; width: 324; text: TS.Str(popup.titleKey) }
            CloseIcon { anchors.right: parent.right; onClicked: popup.close() }
        }
        Item { width: 1; height: 8 }
        PopupBody {
            objectName: "updateText"
            width: 324
            // The value is the feed's or the server's text: never markup.
            textFormat: Text.PlainText
            text: popup.textKey.indexOf("%1") >= 0 ? TS.Str(popup.textKey).arg(popup.value) : TS.Str(popup.textKey)
        }
        Item { width: 1; height: 32 }
        Row {
            anchors.right: parent.right
            height: 28
            spacing: 8
            layoutDirection: CommonUI.isWin ? Qt.RightToLeft : Qt.LeftToRight
            CommonButton {
                objectName: "updateClose"
                text: TS.Str("update.close")
                onClicked: popup.close()
            }
            CommonButton {
                objectName: "updatePage"
                visible: popup.link !== ""
                type: CommonButton.Type.Accent
                text: TS.Str("update.open_page")
                onClicked: {
                    Qt.openUrlExternally(popup.link)
                    popup.close()
                }
            }
        }
    }
}
