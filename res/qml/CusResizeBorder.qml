import QtQuick 2.15

// Eight handles along the window's edges and corners.
Item {
    id: border
    readonly property int minW: 1100
    readonly property int minH: 700
    readonly property int b: 4
    readonly property var win: FrameLessView
    enabled: win && !win.isMax && !win.isFull

    function resize(kind, dx, dy) {
        var w = win.width, h = win.height
        switch (kind) {
        case "topLeft":
            if (w - dx > minW && h - dy > minH) { win.x += dx; win.y += dy; win.width = w - dx; win.height = h - dy }
            break
        case "topRight":
            if (w + dx > minW && h - dy > minH) { win.y += dy; win.width = w + dx; win.height = h - dy }
            break
        case "bottomLeft":
            if (w - dx > minW) { win.width = w - dx; win.x += dx }
            if (h + dy > minH) win.height = h + dy
            break
        case "bottomRight":
            if (w + dx > minW) win.width = w + dx
            if (h + dy > minH) win.height = h + dy
            break
        case "top":
            if (h - dy > minH && win.y >= 0) { win.y += dy; win.height = h - dy }
            break
        case "left":
            if (w - dx > minW) { win.x += dx; win.width = w - dx }
            break
        case "right":
            if (w + dx > minW) win.width = w + dx
            break
        case "bottom":
            if (h + dy > minH) win.height = h + dy
            break
        }
    }

    Repeater {
        model: [
            ["topLeft", 0, 0, 1, 1, Qt.SizeFDiagCursor], ["topRight", 2, 0, 1, 1, Qt.SizeBDiagCursor],
            ["bottomLeft", 0, 2, 1, 1, Qt.SizeBDiagCursor], ["bottomRight", 2, 2, 1, 1, Qt.SizeFDiagCursor],
            ["top", 1, 0, 0, 1, Qt.SizeVerCursor], ["bottom", 1, 2, 0, 1, Qt.SizeVerCursor],
            ["left", 0, 1, 1, 0, Qt.SizeHorCursor], ["right", 2, 1, 1, 0, Qt.SizeHorCursor]
        ]
        CusDragItem {
            objectName: "resize_" + modelData[0]
            // column/row 0 = start edge, 1 = between the corners, 2 = end edge
            x: modelData[1] === 0 ? 0 : modelData[1] === 1 ? border.b : border.width - border.b
            y: modelData[2] === 0 ? 0 : modelData[2] === 1 ? border.b : border.height - border.b
            width: modelData[3] === 1 ? border.b : border.width - 2 * border.b
            height: modelData[4] === 1 ? border.b : border.height - 2 * border.b
            cursorShape: modelData[5]
            onPosChange: border.resize(modelData[0], dx, dy)
        }
    }
}
