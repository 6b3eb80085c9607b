import QtQuick 2.15
import QtQuick.Controls 2.15
import CommonUI 1.0
import CommonIcon 1.0

// Styled drop-down list: the combo colours for the field, the list colours for the entries.
ComboBox {
    id: combo
    property int itemHeight: CommonUI.heightStandardBtn
    property int popupMaximumHeight: 240

    implicitWidth: CommonUI.widthStandardBtn * 2
    implicitHeight: CommonUI.heightStandardBtn
    leftPadding: CommonUI.marginStandard
    rightPadding: CommonUI.marginStandard + 16
    font.family: CommonUI.getFontFamily()
    font.pixelSize: CommonUI.sizeSmallFont

    background: Rectangle {
        radius: CommonUI.radiusSmall
        color: !combo.enabled ? CommonUI.colorComboBoxDisable
                              : combo.hovered || combo.popup.visible ? CommonUI.colorComboBoxHover : CommonUI.colorComboBox
        Behavior on color { ColorAnimation { duration: CommonUI.durationAnimationFast } }
    }
    contentItem: CommonText {
        objectName: "comboText"
        text: combo.displayText
        horizontalAlignment: Text.AlignLeft
        font: combo.font
        colorNormal: CommonUI.colorComboBoxText
        colorHover: CommonUI.colorComboBoxText
        colorPress: CommonUI.colorComboBoxText
        colorDisable: CommonUI.colorComboBoxTextDisable
    }
    indicator: CommonIconText {
        x: combo.width - width - CommonUI.marginStandard
        anchors.verticalCenter: parent.verticalCenter
        width: 12; height: 12
        text: combo.popup.visible ? CommonIcon.iconJiantouZhankai : CommonIcon.iconJiantouXiala
        colorNormal: CommonUI.colorComboBoxText
        colorHover: CommonUI.colorComboBoxText
        colorPress: CommonUI.colorComboBoxText
        colorDisable: CommonUI.colorComboBoxTextDisable
    }
    delegate: ItemDelegate {
        id: entry
        width: combo.width - 2 * CommonUI.marginSmall
        height: combo.itemHeight
        highlighted: combo.highlightedIndex === index
        contentItem: CommonText {
            text: combo.textRole ? (Array.isArray(combo.model) ? modelData[combo.textRole] : model[combo.textRole])
                                 : modelData
            horizontalAlignment: Text.AlignLeft
            font: combo.font
            enabled: entry.enabled
            colorNormal: CommonUI.colorBaseListItemText
            colorHover: CommonUI.colorBaseListItemText
            colorPress: CommonUI.colorBaseListItemText
            colorDisable: CommonUI.colorBaseListItemTextDisable
        }
        background: Rectangle {
            radius: CommonUI.radiusSmall
            color: !entry.enabled ? CommonUI.colorBaseListItemDisable
                                  : combo.currentIndex === index ? CommonUI.colorBaseListItemCheck
                                  : entry.highlighted || entry.hovered ? CommonUI.colorBaseListItemHover
                                  : CommonUI.colorBaseListItem
        }
    }
    popup: Popup {
        y: combo.height + CommonUI.marginSmall
        width: combo.width
        padding: CommonUI.marginSmall
        implicitHeight: Math.min(contentItem.implicitHeight + 2 * padding, combo.popupMaximumHeight)
        contentItem: ListView {
            clip: true
            implicitHeight: contentHeight
            model: combo.popup.visible ? combo.delegateModel : null
            currentIndex: combo.highlightedIndex
            ScrollIndicator.vertical: ScrollIndicator {}
        }
        background: Rectangle { radius: CommonUI.radiusStandard; color: CommonUI.colorBaseListBackground }
    }
}
