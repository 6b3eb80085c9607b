import QtQuick 2.15

// F5 reloads the scene from the source tree.
Item {
    Shortcut {
        sequence: "F5"
        context: Qt.ApplicationShortcut
        onActivated: HotReloader.reload()
    }
}
