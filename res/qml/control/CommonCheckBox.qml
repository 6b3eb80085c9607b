import QtQuick 2.15
import CommonUI 1.0

Item {
    id: box
    property string text: ""
    property bool checked: false
    property color textColor: CommonUI.colorStandardSubtext
    property alias checkText: label
    property int textWidth: 0
    property int maximumW: 1000
    signal toggled()

    readonly property bool wraps: 16 + 6 + textWidth > maximumW
    width: wraps ? maximumW : 16 + 6 + textWidth
    height: Math.max(label.height, 16)

    Rectangle {
        id: square
        width: 16; height: 16; radius: 4
        anchors.verticalCenter: parent.verticalCenter
        border.width: 1
        border.color: area.containsMouse ? "#FFD200" : "#4D4D52"
        color: box.checked ? "#FFD200" : "#4D4D52"
        Image {
            anchors.centerIn: parent
            width: 12; height: 12
            visible: box.checked
            source: QmlHelper ? QmlHelper.qRes("img/footageinfo/select.svg") : ""
            sourceSize: Qt.size(24, 24)
        }
    }
    CommonLabel {
        id: label
        anchors.left: square.right
        anchors.leftMargin: 6
        anchors.verticalCenter: parent.verticalCenter
        width: box.wraps ? box.maximumW - 22 : box.textWidth
        text: box.text
        colorNormal: box.textColor
        colorHover: box.textColor
        colorPress: box.textColor
        horizontalAlignment: Text.AlignLeft
        wrapMode: box.wraps ? Text.Wrap : Text.NoWrap
        elide: box.wraps ? Text.ElideNone : Text.ElideRight
    }
    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        onClicked: box.toggled()
    }
}
