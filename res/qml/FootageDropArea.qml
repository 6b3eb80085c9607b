import QtQuick 2.15

// Takes dropped recordings; other files raise the unsupported-file warning.
DropArea {
    id: area
    signal droppedPaths(var paths)
    onDropped: {
        var paths = []
        var other = false
        for (var i = 0; i < drop.urls.length; ++i) {
            var url = String(drop.urls[i])
            if (mainWindow.hasVideoExtension(url)) paths.push(mainWindow.urlToPath(url))
            else other = true
        }
        if (!FootageViewModel) return
        if (other) FootageViewModel.openUnSuppourTypeEndPopup()
        FootageViewModel.addUnits(paths)
        droppedPaths(paths)
    }
}
