import QtQuick 2.15
import QtQuick.Controls 2.15
import CommonUI 1.0
import Zorva.ts 1.0

// What every popup shares: modal, Escape only, dimmed, dark panel, and the
// lines that name files with their reasons.
Popup {
    id: popup
    property color panelColor: CommonUI.popupStandard
    property int panelRadius: CommonUI.radiusStandard
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape
    anchors.centerIn: Overlay.overlay
    width: 400
    padding: 20
    Overlay.modal: Rectangle { color: CommonUI.popupDimming; radius: CommonUI.isWin ? 8 : 16 }
    background: Rectangle { color: popup.panelColor; radius: popup.panelRadius }

    // One line "name, reason" for each {name, reason key} entry, the first
    // `max` of them, then "…" when there are more.
    function reasonLines(entries, max) {
        var lines = []
        // In one pass: a name that holds "%1" or "%2" stays as it is.
        var line = function(name, reason) {
            return TS.Str("footageitem.fail_reason").replace(/%([12])/g, function(all, n) {
                return n === "1" ? name : reason
            })
        }
        for (var i = 0; i < entries.length && i < max; ++i)
            lines.push(line(entries[i].name, TS.Str(entries[i].reason)))
        if (entries.length > max) lines.push("…")
        return lines
    }
}
