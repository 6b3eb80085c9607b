import QtQuick 2.15

// One resize handle: reports the global cursor movement since the last report while pressed.
MouseArea {
    id: handle
    property point last: Qt.point(0, 0)
    signal posChange(int dx, int dy)
    hoverEnabled: true
    onPressed: last = FrameLessView.globalPos()
    onPositionChanged: {
        if (!pressed) return
        var now = FrameLessView.globalPos()
        var dx = now.x - last.x
        var dy = now.y - last.y
        last = now
        if (dx !== 0 || dy !== 0) posChange(dx, dy)
    }
}
