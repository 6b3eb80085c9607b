import QtQuick 2.15
import CommonUI 1.0

Item {
    id: toast
    property int time: 2000
    property int fadeTime: 300
    property int maximumWidth: 500
    property bool autoDelete: false
    property bool forceUseTextWidth: false
    property alias text: label.text
    signal toastFinished()
    signal toDestruction()

    anchors.horizontalCenter: parent ? parent.horizontalCenter : undefined
    width: bg.width
    height: bg.height
    opacity: 0

    function show(text, duration) {
        label.text = text
        if (duration !== undefined) toast.time = duration
        sequence.restart()
    }
    function stop() { sequence.stop() }

    TextMetrics { id: metrics; font: label.font; text: label.text }
    Rectangle {
        id: bg
        color: "white"
        radius: 8
        width: label.width + 32
        height: label.height + 24
        Text {
            id: label
            x: 16; y: 12
            width: toast.forceUseTextWidth ? metrics.width + 8 : Math.min(metrics.width + 2, toast.maximumWidth - 32)
            wrapMode: Text.Wrap
            color: CommonUI.rgb(19, 19, 20)
            font.family: CommonUI.getFontFamily()
            font.pixelSize: 12
        }
    }
    SequentialAnimation {
        id: sequence
        NumberAnimation { target: toast; property: "opacity"; to: 1; duration: toast.fadeTime }
        PauseAnimation { duration: toast.time }
        NumberAnimation { target: toast; property: "opacity"; to: 0; duration: toast.fadeTime }
        onFinished: {
            toast.toastFinished()
            if (toast.autoDelete) toast.destroy()
        }
    }
    Component.onDestruction: toDestruction()
}
