import QtQuick 2.15
import CommonUI 1.0
import "../control"

// One file line: title, "?" tip, the path or a hint, change and delete icons.
Rectangle {
    id: line
    objectName: "line_" + (kind !== "" ? kind : "main")
    property int titleWidth: 0
    property string title: ""
    property string text: ""
    property string hint: ""
    property string kind: ""
    property bool mainLine: false
    property bool inRepair: false
    signal help()
    signal remove()

    readonly property bool hasPath: text !== ""
    readonly property bool actions: !mainLine && !inRepair
    height: 28
    radius: CommonUI.radiusSmall
    color: inRepair ? "transparent" : Qt.rgba(1, 1, 1, 0.04)

    CommonText {
        id: titleText
        objectName: "lineTitle"
        x: 10
        anchors.verticalCenter: parent.verticalCenter
        horizontalAlignment: Text.AlignLeft
        text: line.title
        colorNormal: CommonUI.colorStandardSubtext
    }
    Image {
        visible: !line.mainLine
        anchors { left: titleText.right; leftMargin: 6; verticalCenter: parent.verticalCenter }
        width: 16; height: 16
        sourceSize: Qt.size(32, 32)
        source: QmlHelper.qRes(helpArea.pressed ? "img/footageinfo/tiphelpicon_p.svg"
                             : helpArea.containsMouse ? "img/footageinfo/tiphelpicon_h.svg" : "img/footageinfo/tiphelpicon.svg")
        MouseArea { id: helpArea; anchors.fill: parent; hoverEnabled: true; onClicked: line.help() }
    }
    Rectangle { id: divider; objectName: "lineDivider"; x: line.titleWidth; anchors.verticalCenter: parent.verticalCenter; width: 1; height: 18; color: Qt.rgba(1, 1, 1, 0.1) }
    Item {
        id: textArea
        anchors { left: divider.right; leftMargin: 8; right: parent.right; rightMargin: 8; top: parent.top; bottom: parent.bottom }
        CommonText {
            objectName: "lineText"
            anchors { left: parent.left; right: icons.left; rightMargin: 8; verticalCenter: parent.verticalCenter }
            horizontalAlignment: Text.AlignLeft
            elide: Text.ElideMiddle
            text: line.hasPath ? line.text : line.hint
            colorNormal: !line.hasPath ? Qt.rgba(1, 1, 1, 0.25)
                       : (line.mainLine || line.inRepair) ? CommonUI.colorStandardSubtext : CommonUI.colorStandardBtnText
        }
        MouseArea {
            objectName: "lineArea"
            anchors.fill: parent
            enabled: line.actions
            onClicked: dialog.start()
        }
        Row {
            id: icons
            anchors { right: parent.right; verticalCenter: parent.verticalCenter }
            spacing: 6
            visible: line.actions
            Image {
                visible: line.hasPath
                width: 16; height: 16
                sourceSize: Qt.size(32, 32)
                source: QmlHelper.qRes("img/footageinfo/delete.svg")
                MouseArea { anchors.fill: parent; onClicked: line.remove() }
            }
            Rectangle { visible: line.hasPath; width: 1; height: 16; color: Qt.rgba(1, 1, 1, 0.1) }
            Image {
                width: 16; height: 16
                sourceSize: Qt.size(32, 32)
                source: QmlHelper.qRes(changeArea.pressed ? "img/footageinfo/changefile_pressed.svg"
                                     : changeArea.containsMouse ? "img/footageinfo/changefile_hover.svg" : "img/footageinfo/changefile.svg")
                MouseArea { id: changeArea; anchors.fill: parent; hoverEnabled: true; onClicked: dialog.start() }
            }
        }
    }
    OpenReferFile { id: dialog; kind: line.kind; rowIndex: index }
}
