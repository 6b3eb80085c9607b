import QtQuick 2.15
import Zorva.ts 1.0

// Progress of adding files.
ProgressPopup {
    titleText: TS.Str("popup.load_progress.title")
    closeText: TS.Str("popup.load_progress.close")
    infoText: FootageViewModel ? FootageViewModel.loadingInfo : ""
    progress: FootageViewModel && FootageViewModel.loadingTotal > 0
              ? FootageViewModel.loadingProgress / FootageViewModel.loadingTotal * 100 : 0
}
