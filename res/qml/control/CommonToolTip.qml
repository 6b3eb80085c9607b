import QtQuick 2.15
import QtQuick.Controls 2.15
import CommonUI 1.0

ToolTip {
    id: tip
    delay: CommonUI.durationToolTipDelay
    leftPadding: 8
    rightPadding: 8
    TextMetrics { id: metrics; font: label.font; text: tip.text }
    contentItem: Text {
        id: label
        text: tip.text
        color: CommonUI.colorAccentBtnText
        font.family: CommonUI.getFontFamily()
        font.pixelSize: 12
        width: Math.min(metrics.width, 400)
        wrapMode: metrics.width >= 400 ? Text.Wrap : Text.NoWrap
    }
    background: Rectangle { color: CommonUI.colorToolTip; radius: 8 }
}
