import QtQuick 2.15

// Shown when the scene from the source tree fails to load.
Rectangle {
    color: "#202226"
    Text {
        anchors.centerIn: parent
        color: "#e0e0e0"
        font.pixelSize: 16
        text: "The QML scene failed to load; see the log, fix it and press F5."
    }
}
