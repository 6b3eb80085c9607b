import QtQuick 2.15
import QtQuick.Controls 2.15
import CommonUI 1.0

CommonButton {
    id: btn
    enum Align { Left, Center, Right }
    property int align: CommonIconButton.Align.Left
    property int iconSize: 16
    property int iconTextSpacing: 8
    property int contentLeftMargin: 12
    property int contentRightMargin: 12
    property int maximumW: 1000
    property string iconSource: ""
    property string iconText: ""
    property color colorIcon: CommonUI.colorStandardBtnText
    property color colorIconHover: CommonUI.colorStandardBtnTextHover
    property color colorIconPress: CommonUI.colorStandardBtnTextPress
    property color colorIconDisable: CommonUI.colorStandardBtnTextDisable
    property bool uniformColor: false
    property bool isIconRight: false
    property int fontWeight: 400

    type: CommonButton.Type.Transparent
    readonly property bool hasIcon: iconSource !== "" || iconText !== ""
    readonly property int fixedWidth: contentLeftMargin + contentRightMargin + (hasIcon ? iconSize + iconTextSpacing : 0)
    readonly property int naturalWidth: Math.ceil(label.implicitWidth) + 1
    implicitWidth: Math.max(minimumW, Math.min(maximumW, fixedWidth + naturalWidth))
    implicitHeight: label.height + 16
    leftPadding: 0
    rightPadding: 0

    contentItem: Item {
        Row {
            id: row
            spacing: btn.hasIcon ? btn.iconTextSpacing : 0
            layoutDirection: btn.isIconRight ? Qt.RightToLeft : Qt.LeftToRight
            anchors.verticalCenter: parent.verticalCenter
            x: btn.align === CommonIconButton.Align.Left ? btn.contentLeftMargin
               : btn.align === CommonIconButton.Align.Right ? parent.width - width - btn.contentRightMargin
               : (parent.width - width) / 2
            CommonIconText {
                visible: btn.hasIcon
                width: btn.iconSize; height: btn.iconSize
                anchors.verticalCenter: parent.verticalCenter
                text: btn.iconText
                iconsource: btn.iconSource
                enabled: btn.enabled; hovered: btn.hovered; pressed: btn.pressed
                colorNormal: btn.colorIcon; colorHover: btn.colorIconHover
                colorPress: btn.colorIconPress; colorDisable: btn.colorIconDisable
            }
            CommonLabel {
                id: label
                width: Math.min(naturalWidth, btn.maximumW - btn.fixedWidth)
                wrapMode: naturalWidth > btn.maximumW - btn.fixedWidth ? Text.Wrap : Text.NoWrap
                horizontalAlignment: Text.AlignLeft
                text: btn.text
                font.weight: CommonUI.getFontWeight(btn.fontWeight)
                enabled: btn.enabled; hovered: btn.hovered; pressed: btn.pressed
                colorNormal: btn.uniformColor ? btn.colorIcon : btn.colorText
                colorHover: btn.uniformColor ? btn.colorIconHover : btn.colorTextHover
                colorPress: btn.uniformColor ? btn.colorIconPress : btn.colorTextPress
                colorDisable: btn.uniformColor ? btn.colorIconDisable : btn.colorTextDisable
            }
        }
    }
}
