import QtQuick 2.15
import QtQuick.Controls 2.15
import CommonUI 1.0

Menu {
    id: menu
    property int itemWidth: 200
    property int itemHeight: 40
    property color normalColor: CommonUI.rgb(41, 45, 50)
    property color hoverColor: CommonUI.rgb(61, 65, 70)
    topPadding: 8
    bottomPadding: 8
    delegate: CommonMenuItem { normalColor: menu.normalColor; hoverColor: menu.hoverColor }
    background: Rectangle { implicitWidth: menu.itemWidth; color: menu.normalColor; radius: 8 }
}
