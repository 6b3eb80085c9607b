import QtQuick 2.15
import CommonUI 1.0
import "../control"

// A popup's title: 16 px, weight 600, wrapped.
CommonText {
    font.pixelSize: 16
    font.weight: CommonUI.getFontWeight(600)
    wrapMode: Text.Wrap
    horizontalAlignment: Text.AlignLeft
    elide: Text.ElideNone
}
