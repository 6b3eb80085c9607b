import QtQuick 2.15
import QtQuick.Controls 2.15
import CommonUI 1.0
import Zorva.ts 1.0
import "control"

// The menu button of the title bar and its drop-down menu.
CommonButton {
    id: menuButton
    objectName: "menuButton"
    signal settings()
    signal about()
    signal languageChosen(string code)
    property bool ignoreRelease: false

    type: CommonButton.Type.Transparent
    height: 28
    text: TS.Str("toptoolbar.menu")
    onReleased: {
        if (ignoreRelease) { ignoreRelease = false; return }
        menu.popup(menuButton, 0, menuButton.height)
    }

    readonly property var languages: [
        ["toptoolbar.about.language.SimplifiedChinese", "zh_CN"], ["toptoolbar.about.language.TraditionalChinese", "zh_TW"],
        ["toptoolbar.about.language.English", "en"], ["toptoolbar.about.language.German", "de"],
        ["toptoolbar.about.language.Spanish", "es"], ["toptoolbar.about.language.Russian", "ru"],
        ["toptoolbar.about.language.French", "fr"], ["toptoolbar.about.language.Japanese", "ja"],
        ["toptoolbar.about.language.Portuguese", "pt"], ["toptoolbar.about.language.Korean", "ko"],
        ["toptoolbar.about.language.Italian", "it"], ["toptoolbar.about.language.Turkey", "tr"]
    ]

    CommonMenu {
        id: menu
        objectName: "mainMenu"
        itemWidth: 216
        onAboutToHide: {
            var p = QmlHelper.globalMousePosition()
            var local = menuButton.mapFromGlobal(p.x, p.y)
            menuButton.ignoreRelease = menuButton.contains(Qt.point(local.x, local.y))
        }
        CommonMenuItem { text: TS.Str("toptoolbar.about"); onTriggered: menuButton.about() }
        CommonMenuItem { text: TS.Str("toptoolbar.about.settings"); onTriggered: menuButton.settings() }
        CommonMenuItem { text: TS.Str("toptoolbar.about.check_update"); onTriggered: if (AboutModel) AboutModel.checkUpdate() }
        CommonMenu {
            id: languageMenu
            title: TS.Str("toptoolbar.about.language")
            itemWidth: 216
            Instantiator {
                model: menuButton.languages
                onObjectAdded: languageMenu.insertItem(index, object)
                onObjectRemoved: languageMenu.removeItem(object)
                delegate: CommonMenuItem {
                    text: TS.Str(modelData[0])
                    checkable: true
                    checked: TS.currentLanguage() === modelData[1]
                    onTriggered: {
                        if (TS.currentLanguage() === modelData[1]) { checked = true; return }
                        checked = false
                        menuButton.languageChosen(modelData[1])
                    }
                }
            }
        }
        CommonMenuItem { text: TS.Str("toptoolbar.about.log_setting"); onTriggered: if (AboutModel) AboutModel.openLog() }
        CommonMenuItem { objectName: "exitItem"; text: TS.Str("toptoolbar.exit"); onTriggered: QmlHelper.tryCloseApp() }
    }
}
