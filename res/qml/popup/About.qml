import QtQuick 2.15
import CommonUI 1.0
import Zorva.ts 1.0
import "../control"

// The about box.
PopupFrame {
    id: popup
    width: 420
    height: 456
    padding: 0
    panelColor: "#222226"
    panelRadius: CommonUI.radiusBig
    contentItem: Item {
        Item {
            id: header
            width: parent.width
            height: 48
            CommonText { anchors.centerIn: parent; text: TS.Str("toptoolbar.about.title"); font.pixelSize: 16; font.weight: Font.Bold; colorNormal: "#EDEDF0" }
            Image {
                anchors { right: parent.right; rightMargin: 20; verticalCenter: parent.verticalCenter }
                width: 20; height: 20
                sourceSize: Qt.size(40, 40)
                source: QmlHelper.qRes(closeArea.containsMouse ? "img/collapseh.svg" : "img/collapsen.svg")
                MouseArea { id: closeArea; anchors.fill: parent; hoverEnabled: true; onClicked: popup.close() }
            }
        }
        Column {
            anchors { top: header.bottom; topMargin: 48; horizontalCenter: parent.horizontalCenter }
            Image { anchors.horizontalCenter: parent.horizontalCenter; width: 128; height: 128; source: QmlHelper.qRes("img/app.png") }
            Item { width: 1; height: 16 }
            CommonText { anchors.horizontalCenter: parent.horizontalCenter; text: TS.Str("appname"); font.pixelSize: 20; font.weight: Font.Bold; colorNormal: "#EDEDF0" }
            Item { width: 1; height: 8 }
            CommonText { anchors.horizontalCenter: parent.horizontalCenter; text: "Version: " + (AboutModel ? AboutModel.version : ""); font.pixelSize: 14; colorNormal: "#727279" }
            Item { width: 1; height: 48 }
            CommonText { anchors.horizontalCenter: parent.horizontalCenter; text: AboutModel ? AboutModel.buildInfo : ""; colorNormal: "#727279" }
            Item { width: 1; height: 4 }
            CommonText { anchors.horizontalCenter: parent.horizontalCenter; text: AboutModel ? AboutModel.commitInfo : ""; colorNormal: "#727279" }
            Item { width: 1; height: 4 }
            CommonText { anchors.horizontalCenter: parent.horizontalCenter; text: AboutModel ? AboutModel.copyright : ""; colorNormal: "#727279" }
        }
        Row {
            anchors { bottom: parent.bottom; bottomMargin: 20; horizontalCenter: parent.horizontalCenter }
            spacing: 5
            Repeater {
                model: [AboutModel ? AboutModel.userAgreement : "", AboutModel ? AboutModel.privacyPolicy : "",
                        "toptoolbar.about.third_party_copyright"]
                CommonText {
                    width: 120
                    text: TS.Str(modelData)
                    font.underline: true
                    colorNormal: "#0CBFEF"
                    MouseArea {
                        anchors.fill: parent
                        onClicked: {
                            if (!AboutModel) return
                            if (index === 0) AboutModel.userAgreementClicked()
                            else if (index === 1) AboutModel.privacyPolicyClicked()
                            else AboutModel.openSourceLicenseClicked()
                        }
                    }
                }
            }
        }
    }
}
