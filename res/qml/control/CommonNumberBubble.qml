import QtQuick 2.15
import CommonUI 1.0

// Small yellow bubble with a number: round for one digit, a pill for more.
Rectangle {
    id: bubble
    property int count: 0
    property alias text: label.text

    height: 16
    width: Math.max(height, label.implicitWidth + 8)
    radius: height / 2
    color: CommonUI.colorBrand

    Text {
        id: label
        objectName: "bubbleText"
        anchors.centerIn: parent
        text: String(bubble.count)
        color: CommonUI.colorAccentBtnText
        font.family: CommonUI.getFontFamily()
        font.pixelSize: CommonUI.sizeNumberBubbleFont
        font.weight: Font.Medium
    }
}
