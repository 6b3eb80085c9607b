import QtQuick 2.15
import QtQuick.Window 2.15

// The close icon of the popups.
Image {
    id: icon
    signal clicked()
    width: 16; height: 16
    sourceSize: Qt.size(width * Screen.devicePixelRatio, height * Screen.devicePixelRatio)
    source: QmlHelper.qRes(area.pressed ? "img/popup/close_p.svg" : area.containsMouse ? "img/popup/close_h.svg"
                                                                                      : "img/popup/close.svg")
    MouseArea { id: area; anchors.fill: parent; hoverEnabled: true; onClicked: icon.clicked() }
}
