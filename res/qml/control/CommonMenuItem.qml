import QtQuick 2.15
import QtQuick.Controls 2.15
import CommonUI 1.0
import CommonIcon 1.0

MenuItem {
    id: item
    property int textLeftPadding: 4
    property int textRightPadding: 4
    property color normalColor: CommonUI.rgb(41, 45, 50)
    property color hoverColor: CommonUI.rgb(61, 65, 70)
    property bool indicatorVisible: checkable
    property int textHorizontalAlignment: Text.AlignLeft

    implicitWidth: 200
    implicitHeight: 40
    leftInset: 8
    rightInset: 8
    indicator: CommonIconText {
        x: item.width - width - 16
        anchors.verticalCenter: parent.verticalCenter
        width: 16; height: 16
        visible: item.indicatorVisible && item.checked
        text: CommonIcon.iconDuigou
    }
    arrow: CommonIconText {
        x: item.width - width - 16
        anchors.verticalCenter: parent.verticalCenter
        width: 16; height: 16
        visible: item.subMenu
        text: CommonIcon.iconJiantouJinru
    }
    contentItem: CommonText {
        id: label
        leftPadding: 8 + item.textLeftPadding
        rightPadding: 24 + item.textRightPadding
        text: item.text
        horizontalAlignment: item.textHorizontalAlignment
        opacity: item.enabled ? 1 : 0.3
        CommonToolTip { visible: label.truncated && item.hovered; text: item.text }
    }
    background: Rectangle { radius: 4; color: item.highlighted ? item.hoverColor : item.normalColor }
}
