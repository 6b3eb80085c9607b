import QtQuick 2.15
import CommonUI 1.0
import ImageAcceleration 1.0
import Zorva.ts 1.0
import "../../control"

// The rows of the preferences page.
Column {
    id: content
    signal showToast(string text)
    signal changeThumbnail()
    spacing: 28
    height: childrenRect.height

    readonly property var titles: ["settings.hw_acceleration.image_process", "settings.hw_acceleration.concurrency",
                                   "settings.others.advance", "settings.others.cache.size"]
    // The measured widths are truncated: one pixel more keeps the longest title whole.
    readonly property int titleWidth: {
        var widest = 0
        for (var i = 0; i < titles.length; ++i)
            widest = Math.max(widest, QmlHelper.getTextWidth(CommonUI.getFontFamily(), CommonUI.sizeSmallFont, TS.Str(titles[i])) + 1)
        return Math.min(widest, 120)
    }
    readonly property int boxMaximum: width - titleWidth - 12
    function textWidth(key) { return QmlHelper.getTextWidth(CommonUI.getFontFamily(), CommonUI.sizeSmallFont, TS.Str(key)) + 2 }
    readonly property bool autoMode: AppSetting ? AppSetting.imageAcceleration === ImageAcceleration.Auto : false

    component RowTitle: CommonText {
        width: content.titleWidth
        horizontalAlignment: Text.AlignLeft
        colorNormal: CommonUI.colorStandardBtnTextDisable
    }
    // From the mode shown: a stored value that is neither mode shows and runs as the processor.
    function flipMode() {
        AppSetting.imageAcceleration = content.autoMode ? ImageAcceleration.Cpu : ImageAcceleration.Auto
    }

    Row {
        spacing: 12
        RowTitle { text: TS.Str(content.titles[0]) }
        CommonCheckBox {
            objectName: "autoBox"
            text: TS.Str("settings.hw_acceleration.image_process.auto")
            textWidth: content.textWidth("settings.hw_acceleration.image_process.auto") + 12
            textColor: CommonUI.colorStandardBtnText
            checked: content.autoMode
            onToggled: content.flipMode()
        }
        CommonCheckBox {
            objectName: "cpuBox"
            text: TS.Str("settings.hw_acceleration.image_process.cpu")
            textWidth: content.textWidth("settings.hw_acceleration.image_process.cpu") + 12
            textColor: CommonUI.colorStandardBtnText
            checked: AppSetting ? !content.autoMode : false
            onToggled: content.flipMode()
        }
    }
    Row {
        spacing: 12
        RowTitle { text: TS.Str(content.titles[1]) }
        Column {
            spacing: 12
            CommonSpinBox {
                objectName: "concurrencySpin"
                color: CommonUI.rgb(19, 19, 20)
                onTextChange: if (FootageViewModel && FootageViewModel.repairingNum > 0)
                                  content.showToast(TS.Str("settings.hw_acceleration.concurrency.modify_number"))
            }
            CommonText {
                width: content.boxMaximum
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignLeft
                elide: Text.ElideNone
                colorNormal: CommonUI.colorStandardSubtext
                text: TS.Str("settings.hw_acceleration.concurrency.tip")
            }
        }
    }
    Row {
        spacing: 12
        RowTitle { text: TS.Str(content.titles[2]) }
        Column {
            spacing: 12
            CommonCheckBox {
                objectName: "userDataBox"
                text: TS.Str("settings.others.advance.send_user_data")
                textWidth: content.textWidth("settings.others.advance.send_user_data")
                maximumW: content.boxMaximum
                textColor: CommonUI.colorStandardBtnText
                checked: AppSetting ? AppSetting.enableCollectUserData : false
                onToggled: AppSetting.enableCollectUserData = !AppSetting.enableCollectUserData
            }
            CommonCheckBox {
                objectName: "thumbnailBox"
                text: TS.Str("settings.others.advance.enable_thumbnail")
                textWidth: content.textWidth("settings.others.advance.enable_thumbnail")
                maximumW: content.boxMaximum
                textColor: CommonUI.colorStandardBtnText
                checked: AppSetting ? AppSetting.enableThumbnail : false
                onToggled: content.changeThumbnail()
            }
            CommonCheckBox {
                objectName: "stabBox"
                text: TS.Str("settings.others.advance.default_shake_effect")
                textWidth: content.textWidth("settings.others.advance.default_shake_effect")
                maximumW: content.boxMaximum
                textColor: CommonUI.colorStandardBtnText
                checked: AppSetting ? AppSetting.enableStabDefault : false
                onToggled: AppSetting.enableStabDefault = !AppSetting.enableStabDefault
            }
        }
    }
    Row {
        spacing: 12
        RowTitle { text: TS.Str(content.titles[3]) }
        Row {
            spacing: 8
            CommonText {
                objectName: "cacheSizeText"
                height: 24
                colorNormal: CommonUI.colorStandardBtnText
                text: CommonUI.formatFileSizeAboveKB(AppSetting ? AppSetting.cacheSize : 0)
            }
            Rectangle {
                objectName: "clearCacheButton"
                width: 24; height: 24; radius: 4
                color: clearArea.containsMouse ? CommonUI.colorStandardBtnHover : CommonUI.colorStandardBtn
                Image {
                    anchors.centerIn: parent
                    width: 12; height: 12
                    sourceSize: Qt.size(24, 24)
                    source: QmlHelper.qRes(clearArea.containsMouse ? "img/popup/delete_h.svg" : "img/popup/delete.svg")
                }
                MouseArea {
                    id: clearArea
                    anchors.fill: parent
                    hoverEnabled: true
                    onClicked: {
                        if (AppSetting) AppSetting.clearCache()
                        content.showToast(TS.Str("settings.others.cache.clear_success"))
                    }
                }
            }
        }
    }
}
