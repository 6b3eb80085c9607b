import QtQuick 2.15

// Restart now or later?
BasePopup {
    id: popup
    titleText: "popup.restart.title"
    infoText: "popup.restart.info"
    okText: "popup.restart.restart"
    closeText: "popup.restart.later"

    function ask(title, info, restartFunc, laterFunc) {
        titleText = title
        infoText = info
        openPopup(restartFunc, laterFunc)
    }
}
