import QtQuick 2.15

MouseArea {
    onClicked: forceActiveFocus()
}
