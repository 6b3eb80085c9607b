import QtQuick 2.15
import CommonUI 1.0
import Zorva.ts 1.0
import "control"

// The empty page of repaired files.
Item {
    Column {
        anchors.centerIn: parent
        spacing: 16
        Image {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 96; height: 96
            source: QmlHelper.qRes("img/completedplaceholdericon.png")
        }
        CommonText {
            anchors.horizontalCenter: parent.horizontalCenter
            text: TS.Str("main.no_files")
            font.pixelSize: CommonUI.sizeStandardFont
            colorNormal: CommonUI.colorStandardSubtext
        }
    }
}
