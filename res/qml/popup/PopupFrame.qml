import QtQuick 2.15
import QtQuick.Controls 2.15
import CommonUI 1.0

// What every popup shares: modal, Escape only, dimmed, dark panel.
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
}
