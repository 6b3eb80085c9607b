import QtQuick 2.15
import QtQuick.Controls 2.15
import CommonUI 1.0

Button {
    id: btn
    enum Type { Standard, Accent, Transparent, Hint, Warn, Custom }
    property int type: CommonButton.Type.Standard
    property int radius: 8
    property int textSize: 12
    property int textHorizontalAlignment: Text.AlignHCenter
    property string toolTip: text
    property bool activeSpace: false
    property int minimumW: 0

    readonly property var groups: [
        [CommonUI.colorStandardBtn, CommonUI.colorStandardBtnHover, CommonUI.colorStandardBtnPress, CommonUI.colorStandardBtnDisable,
         CommonUI.colorStandardBtnText, CommonUI.colorStandardBtnTextHover, CommonUI.colorStandardBtnTextPress, CommonUI.colorStandardBtnTextDisable],
        [CommonUI.colorAccentBtn, CommonUI.colorAccentBtnHover, CommonUI.colorAccentBtnPress, CommonUI.colorAccentBtnDisable,
         CommonUI.colorAccentBtnText, CommonUI.colorAccentBtnTextHover, CommonUI.colorAccentBtnTextPress, CommonUI.colorAccentBtnTextDisable],
        ["transparent", "transparent", "transparent", "transparent",
         CommonUI.colorStandardBtnText, CommonUI.colorStandardBtnTextHover, CommonUI.colorStandardBtnTextPress, CommonUI.colorStandardBtnTextDisable],
        [CommonUI.colorHintBtn, CommonUI.colorHintBtnHover, CommonUI.colorHintBtnPress, CommonUI.colorHintBtnDisable,
         CommonUI.colorHintBtnText, CommonUI.colorHintBtnTextHover, CommonUI.colorHintBtnTextPress, CommonUI.colorHintBtnTextDisable],
        [CommonUI.colorWarnBtn, CommonUI.colorWarnBtnHover, CommonUI.colorWarnBtnPress, CommonUI.colorWarnBtnDisable,
         CommonUI.colorWarnBtnText, CommonUI.colorWarnBtnTextHover, CommonUI.colorWarnBtnTextPress, CommonUI.colorWarnBtnTextDisable]
    ]
    readonly property var group: type < groups.length ? groups[type] : null
    property color colorBtn: group ? group[0] : "transparent"
    property color colorBtnHover: group ? group[1] : "transparent"
    property color colorBtnPress: group ? group[2] : "transparent"
    property color colorBtnDisable: group ? group[3] : "transparent"
    property color colorText: group ? group[4] : CommonUI.colorStandardBtnText
    property color colorTextHover: group ? group[5] : CommonUI.colorStandardBtnTextHover
    property color colorTextPress: group ? group[6] : CommonUI.colorStandardBtnTextPress
    property color colorTextDisable: group ? group[7] : CommonUI.colorStandardBtnTextDisable

    focusPolicy: Qt.NoFocus
    leftPadding: 16
    rightPadding: 16
    implicitHeight: 28
    implicitWidth: Math.max(minimumW, Math.ceil(caption.implicitWidth) + leftPadding + rightPadding)
    Keys.onPressed: if (event.key === Qt.Key_Space && !activeSpace) event.accepted = true
    Keys.onReleased: if (event.key === Qt.Key_Space && !activeSpace) event.accepted = true

    contentItem: CommonText {
        id: caption
        text: btn.text
        enabled: btn.enabled
        hovered: btn.hovered
        pressed: btn.pressed
        colorNormal: btn.colorText
        colorHover: btn.colorTextHover
        colorPress: btn.colorTextPress
        colorDisable: btn.colorTextDisable
        font.weight: Font.Medium
        font.pixelSize: btn.textSize
        horizontalAlignment: btn.textHorizontalAlignment
    }
    background: CommonBackground {
        radius: btn.radius
        enabled: btn.enabled
        hovered: btn.hovered
        pressed: btn.pressed
        colorNormal: btn.colorBtn
        colorHover: btn.colorBtnHover
        colorPress: btn.colorBtnPress
        colorDisable: btn.colorBtnDisable
    }
    CommonToolTip { visible: caption.truncated && btn.hovered; text: btn.toolTip }
}
