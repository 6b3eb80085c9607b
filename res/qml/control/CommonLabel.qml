import QtQuick 2.15
import CommonUI 1.0

CommonText {
    id: label
    property string toolTipText: text
    property bool focusEnable: true

    MouseArea {
        id: area
        anchors.fill: parent
        enabled: label.focusEnable && (label.truncated || label.toolTipText !== label.text)
        hoverEnabled: true
        onClicked: label.forceActiveFocus()
    }
    CommonToolTip {
        visible: area.enabled && area.containsMouse && label.toolTipText !== ""
        text: label.toolTipText
    }
}
