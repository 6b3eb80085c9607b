import QtQuick 2.15
import QtQuick.Shapes 1.15
import CommonUI 1.0
import Zorva.ts 1.0
import "control"

// The empty page of files to repair: drop files here or add them.
Item {
    id: page
    property bool dragging: false
    signal addClicked()

    Image { anchors.fill: parent; source: QmlHelper.qRes("img/background.png"); fillMode: Image.Stretch }
    Rectangle {
        id: frame
        anchors { fill: parent; leftMargin: 44; rightMargin: 44; topMargin: 36; bottomMargin: 36 }
        radius: 16
        color: page.dragging ? Qt.rgba(1, 1, 1, 0.15) : "transparent"
        Shape {
            anchors.fill: parent
            visible: page.dragging
            ShapePath {
                strokeColor: "white"
                strokeWidth: 1
                fillColor: "transparent"
                strokeStyle: ShapePath.DashLine
                dashPattern: [5, 5]
                startX: 16; startY: 0
                PathLine { x: frame.width - 16; y: 0 }
                PathArc { x: frame.width; y: 16; radiusX: 16; radiusY: 16 }
                PathLine { x: frame.width; y: frame.height - 16 }
                PathArc { x: frame.width - 16; y: frame.height; radiusX: 16; radiusY: 16 }
                PathLine { x: 16; y: frame.height }
                PathArc { x: 0; y: frame.height - 16; radiusX: 16; radiusY: 16 }
                PathLine { x: 0; y: 16 }
                PathArc { x: 16; y: 0; radiusX: 16; radiusY: 16 }
            }
        }
        Column {
            anchors.centerIn: parent
            spacing: 16
            visible: !page.dragging
            Image {
                anchors.horizontalCenter: parent.horizontalCenter
                width: Math.min(600, frame.width - 40); height: width * 346 / 600
                source: QmlHelper.qRes("img/placeholdericon.png")
                fillMode: Image.PreserveAspectFit
            }
            CommonText {
                anchors.horizontalCenter: parent.horizontalCenter
                text: TS.Str("main.drag_video_here")
                font.pixelSize: 20
                font.weight: Font.Bold
            }
            CommonText {
                anchors.horizontalCenter: parent.horizontalCenter
                text: TS.Str("main.support_file")
                font.pixelSize: 14
                colorNormal: CommonUI.colorStandardSubtext
            }
            GradientBackgroundButton {
                objectName: "importAddButton"
                anchors.horizontalCenter: parent.horizontalCenter
                minimumW: 240
                height: 56
                text: TS.Str("main.add")
                onClicked: page.addClicked()
            }
        }
        CommonText {
            anchors.centerIn: parent
            visible: page.dragging
            text: TS.Str("main.release_add")
            font.pixelSize: 20
            font.weight: Font.Bold
        }
    }
}
