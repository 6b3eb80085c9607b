import QtQuick 2.15
import CommonUI 1.0
import "../control"

CommonText {
    font.pixelSize: 14
    colorNormal: CommonUI.rgba(237, 237, 240, 0.64)
    wrapMode: Text.Wrap
    horizontalAlignment: Text.AlignLeft
    elide: Text.ElideNone
}
