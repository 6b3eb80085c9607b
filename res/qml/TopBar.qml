import QtQuick 2.15
import CommonUI 1.0
import CommonIcon 1.0
import Zorva.ts 1.0
import "control"

// Title bar: drags the window, double-click maximises; window buttons at the right.
Rectangle {
    id: bar
    color: "#1B1E21"
    signal menuSettings()
    signal menuAbout()
    signal languageChosen(string code)

    property bool wasMax: false      // maximised when it was last minimised
    property bool minimised: false
    property bool ignoreMove: false
    property point pressPos: Qt.point(0, 0)
    readonly property bool maximised: FrameLessView.isMax || FrameLessView.isFull

    function toggleMax() {
        if (bar.maximised) FrameLessView.showNormal()
        else FrameLessView.showMaximized()
    }
    // Windowed again after being minimised from maximised: maximised again.
    Connections {
        target: FrameLessView
        function onWindowStateChanged(state) {
            if (state === Qt.WindowMinimized) { bar.minimised = true; return }
            var remaximise = bar.minimised && bar.wasMax && state === Qt.WindowNoState
            bar.minimised = false
            bar.wasMax = state === Qt.WindowMaximized
            if (remaximise) FrameLessView.showMaximized()
        }
    }

    MouseArea {
        objectName: "titleDragArea"
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton
        onPressed: { bar.pressPos = FrameLessView.globalPos(); bar.ignoreMove = false }
        onPositionChanged: {
            if (bar.ignoreMove || bar.maximised) return
            var now = FrameLessView.globalPos()
            FrameLessView.x += now.x - bar.pressPos.x
            FrameLessView.y += now.y - bar.pressPos.y
            bar.pressPos = now
        }
        onDoubleClicked: { bar.ignoreMove = true; bar.toggleMax() }
    }

    CommonText {
        anchors { left: parent.left; leftMargin: 20; verticalCenter: parent.verticalCenter }
        text: TS.Str("toptoolbar")
        font.pixelSize: CommonUI.sizeStandardFont
        font.weight: Font.Medium
    }
    WinMenu {
        x: 184
        anchors.verticalCenter: parent.verticalCenter
        onSettings: bar.menuSettings()
        onAbout: bar.menuAbout()
        onLanguageChosen: bar.languageChosen(code)
    }
    Row {
        anchors { right: parent.right; top: parent.top }
        Repeater {
            model: [["minimise", bar.maximised ? "img/titlebar/winMinBtn.png" : "img/titlebar/winminbtn.svg"],
                    ["maximise", bar.maximised ? "img/titlebar/winNormalBtn.png" : "img/titlebar/winmaxbtn.png"],
                    ["close", "img/titlebar/winclosebtn.png"]]
            Rectangle {
                objectName: "titleButton_" + modelData[0]
                width: 48; height: 48
                color: area.containsMouse ? (modelData[0] === "close" ? "#E81123" : "#2D3235") : "transparent"
                Image {
                    anchors.centerIn: parent
                    width: 16; height: 16
                    source: QmlHelper.qRes(modelData[1])
                    sourceSize: Qt.size(32, 32)
                }
                MouseArea {
                    id: area
                    anchors.fill: parent
                    hoverEnabled: true
                    onClicked: {
                        if (modelData[0] === "minimise") FrameLessView.showMinimized()
                        else if (modelData[0] === "maximise") bar.toggleMax()
                        else QmlHelper.tryCloseApp()
                    }
                }
            }
        }
    }
}
