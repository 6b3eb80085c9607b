pragma Singleton
import QtQuick 2.15

Item {
    id: ui

    readonly property bool isWin: Qt.platform.os === "windows" || Qt.platform.os === "linux"
    readonly property bool isRealWin: Qt.platform.os === "windows"
    readonly property int storage_conversion_factor: isRealWin ? 1024 : 1000

    FontLoader { id: iconLoader; source: "iconfont.ttf" }
    readonly property string iconFont: iconLoader.name

    readonly property string fontCommon: "Noto Sans"
    readonly property string fontChinese: "Noto Sans CJK SC"
    readonly property string fontEnglish: "Noto Sans"

    function getFontFamily() {
        var lang = Qt.uiLanguage
        if (lang.indexOf("zh") === 0) return fontChinese
        if (lang.indexOf("en") === 0) return fontEnglish
        return fontCommon
    }
    function getFontWeight(weight) {
        switch (weight) {
        case 100: return Font.Thin
        case 200: return Font.ExtraLight
        case 300: return Font.Light
        case 400: return Font.Normal
        case 500: return Font.Medium
        case 600: return Font.DemiBold
        case 700: return Font.Bold
        case 800: return Font.ExtraBold
        case 900: return Font.Black
        }
        return weight
    }

    readonly property int sizeStandardFont: 14
    readonly property int sizeSmallFont: 12
    readonly property int sizeSmallerFont: 10
    readonly property int sizeLargeFont: 16
    readonly property int sizeLargerFont: 18
    readonly property int sizeNumberBubbleFont: 10
    readonly property int heightStandardBtn: 28
    readonly property int widthStandardBtn: 72
    readonly property int heightAccentBtn: 32
    readonly property int widthAccentBtn: 88
    readonly property int radiusBig: 12
    readonly property int radiusStandard: 8
    readonly property int radiusSmall: 4
    readonly property int marginWin: 12
    readonly property int marginDlg: 12
    readonly property int marginSmall: 4
    readonly property int marginStandard: 8
    readonly property int marginLarge: 16
    readonly property int durationAnimationFast: 100
    readonly property int durationAnimationNormal: 200
    readonly property int durationAnimationSlow: 300
    readonly property int durationToolTipDelay: 500

    function rgb(r, g, b) { return Qt.rgba(r / 255, g / 255, b / 255, 1) }
    function rgba(r, g, b, a) { return Qt.rgba(r / 255, g / 255, b / 255, a) }

    readonly property color colorBrand: rgb(255, 238, 0)
    readonly property color colorBrandHover: rgb(255, 248, 103)
    readonly property color colorBrandPress: rgb(153, 142, 0)
    readonly property color colorBrandDisable: rgba(240, 245, 255, 0.04)
    readonly property color colorWarn: "#FA6864"
    readonly property color colorWarnHover: "#F64F4E"
    readonly property color colorWarnPress: "#F88D86"
    readonly property color colorWarnDisable: "#33F76965"
    readonly property color colorHint: "#148EF4"
    readonly property color colorHintHover: "#63B3ED"
    readonly property color colorHintPress: "#0A62AE"
    readonly property color colorHintDisable: "#F0F3FA"
    readonly property color colorStandardBtn: rgb(45, 50, 53)
    readonly property color colorStandardBtnDisable: rgb(45, 50, 53)
    readonly property color colorStandardBtnHover: rgb(51, 56, 60)
    readonly property color colorStandardBtnPress: rgb(51, 56, 60)
    readonly property color colorStandardBtnText: rgb(237, 237, 240)
    readonly property color colorStandardBtnTextHover: rgb(237, 237, 240)
    readonly property color colorStandardBtnTextPress: rgb(237, 237, 240)
    readonly property color colorStandardBtnTextDisable: rgba(237, 237, 240, 0.64)
    readonly property color colorAccentBtn: colorBrand
    readonly property color colorAccentBtnHover: colorBrandHover
    readonly property color colorAccentBtnPress: colorBrandPress
    readonly property color colorAccentBtnDisable: colorBrandDisable
    readonly property color colorAccentBtnText: "#131314"
    readonly property color colorAccentBtnTextHover: "#131314"
    readonly property color colorAccentBtnTextPress: "#131314"
    readonly property color colorAccentBtnTextDisable: "#131314"
    readonly property color colorHintBtn: colorHint
    readonly property color colorHintBtnHover: colorHintHover
    readonly property color colorHintBtnPress: colorHintPress
    readonly property color colorHintBtnDisable: colorHintDisable
    readonly property color colorHintBtnText: "#FFFFFF"
    readonly property color colorHintBtnTextHover: "#FFFFFF"
    readonly property color colorHintBtnTextPress: "#FFFFFF"
    readonly property color colorHintBtnTextDisable: "#B4BFCC"
    readonly property color colorWarnBtn: rgba(246, 79, 78, 0.3)
    readonly property color colorWarnBtnDisable: rgba(246, 79, 78, 0.3)
    readonly property color colorWarnBtnHover: rgb(153, 79, 77)
    readonly property color colorWarnBtnPress: colorWarnPress
    readonly property color colorWarnBtnText: rgb(246, 79, 78)
    readonly property color colorWarnBtnTextHover: rgb(246, 79, 78)
    readonly property color colorWarnBtnTextPress: rgb(246, 79, 78)
    readonly property color colorWarnBtnTextDisable: rgb(153, 79, 77)
    readonly property color colorIconBtn: "transparent"
    readonly property color colorIconBtnNormal: "#FFFFFF"
    readonly property color colorIconBtnNormalDisable: "#707273"
    readonly property color colorIconBtnActive: colorBrand
    readonly property color colorIconBtnActiveDisable: colorBrandDisable
    readonly property color colorStandardSubtext: rgba(235, 235, 245, 0.4)
    readonly property color colorToolTip: "#E5FFFFFF"
    readonly property color colorSliderBackground: "#5C787880"
    readonly property color popupStandard: rgb(37, 38, 42)
    readonly property color popupDimming: rgba(0, 0, 0, 0.6)
    readonly property color colorComboBox: rgb(30, 33, 35)
    readonly property color colorComboBoxDisable: rgb(30, 33, 35)
    readonly property color colorComboBoxHover: rgb(41, 45, 50)
    readonly property color colorComboBoxText: rgb(237, 237, 240)
    readonly property color colorComboBoxTextDisable: rgba(237, 237, 240, 0.3)
    readonly property color colorBaseListBackground: rgb(41, 45, 50)
    readonly property color colorBaseListItem: "transparent"
    readonly property color colorBaseListItemDisable: "transparent"
    readonly property color colorBaseListItemHover: rgba(240, 245, 255, 0.1)
    readonly property color colorBaseListItemCheck: rgba(240, 245, 255, 0.1)
    readonly property color colorBaseListItemText: "#EDEDF0"
    readonly property color colorBaseListItemTextDisable: "#3DEBEBF5"

    readonly property Gradient gradientNormal: Gradient {
        GradientStop { position: 0; color: ui.rgb(255, 238, 0) }
        GradientStop { position: 1; color: ui.rgb(255, 208, 0) }
    }
    readonly property Gradient gradientHover: Gradient {
        GradientStop { position: 0; color: ui.rgb(255, 248, 103) }
        GradientStop { position: 1; color: ui.rgb(255, 229, 103) }
    }
    readonly property Gradient gradientPress: Gradient {
        GradientStop { position: 0; color: ui.rgb(153, 142, 0) }
        GradientStop { position: 1; color: ui.rgb(153, 128, 0) }
    }
    readonly property Gradient gradientDisable: Gradient {
        GradientStop { position: 0; color: ui.rgba(240, 245, 255, 0.1) }
        GradientStop { position: 1; color: ui.rgba(240, 245, 255, 0.1) }
    }

    // A size in bytes as kilobytes or larger.
    function formatFileSizeAboveKB(size) {
        var units = ["KB", "MB", "GB"]
        var value = size / storage_conversion_factor
        var unit = 0
        while (value >= storage_conversion_factor && unit < units.length - 1) {
            value /= storage_conversion_factor
            ++unit
        }
        return value.toFixed(2) + " " + units[unit]
    }
    // A size in bytes from B up to GB.
    function formatFileSize(size) {
        var units = ["B", "KB", "MB", "GB"]
        var value = Number(size)
        var unit = 0
        while (value >= storage_conversion_factor && unit < units.length - 1) {
            value /= storage_conversion_factor
            ++unit
        }
        return value.toFixed(2) + " " + units[unit]
    }

    Component.onCompleted: {
        console.log("---------------- Info ----------------")
        console.log("platform: " + Qt.platform.os)
        console.log("ui language: " + Qt.uiLanguage)
        console.log("---------------- End -----------------")
    }
}
