import QtQuick 2.15
import CommonUI 1.0

// The concurrency field: the settings model's count with up and down halves.
Rectangle {
    id: spin
    // A stored count outside from..to (an edited settings file) runs as the nearer bound, and shows as it.
    readonly property int stored: AppSetting ? AppSetting.concurrencyCount : 1
    readonly property int value: Math.max(from, Math.min(to, stored))
    property int from: 1
    property int to: 5
    signal textChange(int value)

    width: 64; height: 28; radius: 4
    border.color: "black"
    color: CommonUI.colorComboBox
    onValueChanged: textChange(value)

    function step(delta) {
        if (!AppSetting) return
        // From the count shown: a stored count outside from..to steps from the bound it shows as.
        AppSetting.concurrencyCount = Math.max(from, Math.min(to, value + delta))
    }

    CommonText {
        objectName: "spinText"
        anchors { left: parent.left; right: arrows.left; verticalCenter: parent.verticalCenter }
        text: String(spin.value)
    }
    Column {
        id: arrows
        anchors { right: parent.right; verticalCenter: parent.verticalCenter }
        width: 20
        Repeater {
            model: [["img/setting/up.svg", 1], ["img/setting/down.svg", -1]]
            Image {
                objectName: modelData[1] > 0 ? "spinUp" : "spinDown"
                width: 20; height: 14
                fillMode: Image.Pad
                enabled: modelData[1] > 0 ? spin.value < spin.to : spin.value > spin.from
                opacity: enabled ? 1 : 0.3
                source: QmlHelper.qRes(modelData[0])
                sourceSize: Qt.size(12, 12)
                MouseArea { anchors.fill: parent; onClicked: spin.step(modelData[1]) }
            }
        }
    }
}
