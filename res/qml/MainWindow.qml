import QtQuick 2.15
import QtQuick.Controls 2.15
import QtGraphicalEffects 1.15
import CommonUI 1.0
import CommonIcon 1.0
import BaseRepairUnit 1.0
import SaveError 1.0
import Zorva.ts 1.0
import Qt.labs.platform 1.1 as Platform
import "control"
import "footage"
import "popup"
import "popup/settings"

Rectangle {
    id: mainWindow
    width: 1100
    height: 700
    color: "transparent"

    readonly property var vm: FootageViewModel
    readonly property var unRepairModel: vm ? vm.unSuccessRepairFileList : null
    readonly property var repairModel: vm ? vm.successRepairFileList : null
    readonly property int repairingNum: vm ? vm.repairingNum : 0
    readonly property int savingNum: vm ? vm.savingNum : 0
    property int unRepairCount: 0
    property int repairCount: 0
    readonly property bool hasfootage: unRepairCount > 0
    readonly property bool hassuccessfootage: repairCount > 0
    readonly property bool isWin: CommonUI.isWin
    property int previousUnRepairModelCount: 0
    property int previousRepairModelCount: 0
    property int page: 0
    // Set once the user chose to leave although work still runs.
    property bool leaveConfirmed: false
    // What leaving does instead of closing the window (a restart), while its warning is open.
    property var pendingLeave: null
    property bool windowClosing: false
    // Set while what leaving would lose is asked again; `leaveWarning` is the answer.
    property bool reviewingLeave: false
    property var leaveWarning: null
    readonly property bool hasPopup: confirmPopup.visible || warnPopup.visible || missingVideoEndPopup.visible
                                     || fileTipPopup.visible || anotherFileTipPopup.visible || aboutPopup.visible
                                     || restartPopup.visible || saveWarn.visible || repairWarn.visible
                                     || unsavedWarn.visible || repairUnsavedWarn.visible || settingsPopup.visible

    function modelCount(model) { return model ? model.rowCount() : 0 }
    function refreshCounts() {
        unRepairCount = modelCount(unRepairModel)
        repairCount = modelCount(repairModel)
    }
    // A dropped or chosen URL as a local path (percent escapes decoded).
    function urlToPath(url) {
        var text = String(url)
        if (text.indexOf("file:///") === 0) text = isWin && Qt.platform.os === "windows" ? text.substring(8) : text.substring(7)
        else text = text.replace("file:", "")
        return QmlHelper.getNormalPath("file://" + text) || decodeURIComponent(text)
    }
    // Where a file-open dialog starts: the last folder, on the first run or once that folder is gone
    // (a card taken out) the home folder.
    function openDialogFolder() {
        var last = AppSetting ? AppSetting.lastVisitedDir : ""
        return last !== "" && QmlHelper.isDirValid(last)
                ? last : Platform.StandardPaths.writableLocation(Platform.StandardPaths.HomeLocation)
    }
    function hasVideoExtension(url) { return /\.(mp4|zorv|lrv)$/i.test(String(url)) }
    function openFileDialog() { fileDialogLoader.active = false; fileDialogLoader.active = true }
    // Runs `action` (a restart) at once when nothing would be lost, else
    // after the leave-anyway warning.
    function leaveFor(action) {
        pendingLeave = action
        QmlHelper.tryCloseApp()
    }
    function leaveAnyway() {
        var action = pendingLeave
        pendingLeave = null
        leaveConfirmed = true
        if (action) action()
        else FrameLessView.close()
    }
    // The leave-anyway warning open now, or null.
    function openLeaveWarning() {
        var warnings = [saveWarn, repairWarn, unsavedWarn, repairUnsavedWarn]
        for (var i = 0; i < warnings.length; ++i) if (warnings[i].visible) return warnings[i]
        return null
    }
    // Opens `warning`; one open for other work gives way to it, and a leave
    // that waits stays.
    function showLeaveWarning(warning) {
        leaveWarning = warning
        var open = openLeaveWarning()
        if (open === warning) return
        if (open) open.handOver()
        warning.open()
    }
    // Asks again what leaving now would lose and shows its warning; returns
    // that warning, or null when nothing would be lost.
    function reviewLeave() {
        leaveWarning = null
        reviewingLeave = true
        QmlHelper.tryCloseApp()
        reviewingLeave = false
        return leaveWarning
    }
    // Work ended while a leave-anyway warning is open: the warning follows
    // what would be lost now (finished results not saved yet, say), or goes
    // when nothing would be.
    function reviewOpenLeaveWarning() {
        var open = openLeaveWarning()
        if (open && reviewLeave() === null) open.close()
    }
    // Quit in a leave-anyway warning. The warning already follows the runs
    // as they end (below); only the repairs warning tells of no unsaved
    // result, so a result that came in unseen is asked about first.
    function confirmLeave(warning) {
        if (warning !== repairWarn) { leaveAnyway(); return }
        var now = reviewLeave()
        if (now === null || now === repairWarn) leaveAnyway()
    }
    // A finished repair counts down before the next one waiting starts: the
    // counts are read once the model's handler is done.
    onRepairingNumChanged: Qt.callLater(reviewOpenLeaveWarning)
    onSavingNumChanged: Qt.callLater(reviewOpenLeaveWarning)
    function removeRow(successList, index) {
        if (!vm) return
        if (successList) vm.removeRepairSuccessUnit(index)
        else vm.removeUnRepairSuccessUnit(index)
    }

    CusBackground {
        id: background
        anchors.fill: parent
        radius: mainWindow.isWin ? 8 : 16
        MouseArea { anchors.fill: parent; onClicked: background.forceActiveFocus() }

        TopBar {
            id: topBar
            anchors { left: parent.left; right: parent.right; top: parent.top }
            height: 48
            onMenuSettings: settingsPopup.open()
            onMenuAbout: aboutPopup.open()
            onLanguageChosen: restartPopup.ask("popup.restart.title.changelanguage", "popup.restart.info.changelanguage",
                                               function () {
                                                   mainWindow.leaveFor(function () { TS.onLanguageTriggered(code); QmlHelper.restartApp() })
                                               }, null)
        }

        Rectangle {
            id: leftBar
            anchors { left: parent.left; top: topBar.bottom; bottom: parent.bottom }
            width: 172
            color: "#1B1E21"
            Column {
                anchors { left: parent.left; right: parent.right; top: parent.top; topMargin: 12 }
                spacing: 4
                Repeater {
                    model: ["lefttoolbar.wait_repair", "lefttoolbar.repair_completed"]
                    CommonButton {
                        objectName: "pageButton" + index
                        width: parent.width - 24
                        x: 12
                        height: 36
                        type: mainWindow.page === index ? CommonButton.Type.Standard : CommonButton.Type.Transparent
                        textHorizontalAlignment: Text.AlignLeft
                        readonly property int count: index === 0 ? mainWindow.previousUnRepairModelCount
                                                                 : mainWindow.previousRepairModelCount
                        text: TS.Str(modelData) + (count > 0 ? " (" + count + ")" : "")
                        onClicked: mainWindow.page = index
                    }
                }
            }
            Column {
                anchors { left: parent.left; right: parent.right; bottom: parent.bottom; bottomMargin: 20 }
                spacing: 4
                CommonIconButton {
                    visible: mainWindow.vm ? mainWindow.vm.crashBtnVisible : false
                    text: TS.Str("test_crash")
                    onClicked: mainWindow.vm.testCrashEscalation()
                }
                CommonIconButton {
                    iconSource: QmlHelper.qRes("img/leftbar/help.svg")
                    text: TS.Str("lefttoolbar.help_documentation")
                    onClicked: {
                        if (Report) Report.toolButton("help")
                        if (AboutModel) AboutModel.helpClicked()
                    }
                }
                CommonIconButton {
                    iconSource: QmlHelper.qRes("img/leftbar/customerService.svg")
                    text: TS.Str("lefttoolbar.contact_customer_service")
                    onClicked: {
                        if (Report) Report.toolButton("service")
                        if (AboutModel) AboutModel.contactClicked()
                    }
                }
            }
        }

        Item {
            id: content
            anchors { left: leftBar.right; right: parent.right; top: topBar.bottom; bottom: parent.bottom }

            ImportFile {
                id: importPage
                objectName: "importPage"
                anchors.fill: parent
                visible: mainWindow.page === 0 && !mainWindow.hasfootage
                onAddClicked: mainWindow.openFileDialog()
            }
            RepairCompletedEmpty {
                anchors.fill: parent
                visible: mainWindow.page === 1 && !mainWindow.hassuccessfootage
            }
            ListView {
                id: unRepairList
                objectName: "unRepairList"
                anchors { fill: parent; margins: CommonUI.marginLarge; bottomMargin: 68 + CommonUI.marginStandard }
                visible: mainWindow.page === 0 && mainWindow.hasfootage
                clip: true
                spacing: CommonUI.marginStandard
                model: mainWindow.unRepairModel
                ScrollBar.vertical: ScrollBar { id: unRepairScroll; policy: ScrollBar.AsNeeded }
                delegate: FootageItem {
                    width: unRepairList.width
                    successList: false
                    onRemoveRequested: mainWindow.removeRow(false, index)
                }
            }
            ListView {
                id: repairList
                objectName: "repairList"
                anchors { fill: parent; margins: CommonUI.marginLarge; bottomMargin: 68 + CommonUI.marginStandard }
                visible: mainWindow.page === 1 && mainWindow.hassuccessfootage
                clip: true
                spacing: CommonUI.marginStandard
                model: mainWindow.repairModel
                ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
                delegate: FootageItem {
                    width: repairList.width
                    height: 148
                    successList: true
                    onRemoveRequested: mainWindow.removeRow(true, index)
                }
            }
            FootageDropArea {
                anchors.fill: parent
                enabled: !mainWindow.hasPopup && mainWindow.repairingNum <= 0
                onEntered: importPage.dragging = true
                onExited: importPage.dragging = false
                onDropped: importPage.dragging = false
            }
            UnSuccessBottomBar {
                objectName: "unSuccessBottomBar"
                anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
                height: 68
                visible: unRepairList.visible
                rowCount: mainWindow.unRepairCount
                onAddClicked: mainWindow.openFileDialog()
            }
            SuccessBottomBar {
                objectName: "successBottomBar"
                anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
                height: 68
                visible: repairList.visible
                rowCount: mainWindow.repairCount
            }
        }

        Loader {
            id: fileDialogLoader
            active: false
            sourceComponent: OpenFileDialog { onFinished: fileDialogLoader.active = false }
        }
    }

    ConfirmPopup {
        id: confirmPopup
        objectName: "confirmPopup"
        onRemovAllUnRepairConfirm: { mainWindow.vm.closeRepairAll(); mainWindow.vm.removeAllUnRepairSuccessUnits() }
        onRemovAllRepairComConfirm: { mainWindow.vm.closeSaveAll(); mainWindow.vm.removeAllRepairSuccessUnits() }
        onCloseAllRepairConfirm: mainWindow.vm.closeRepairAll()
        onCloseAllSaveConfirm: mainWindow.vm.closeSaveAll()
        onMissNecessaryFileConfirm: mainWindow.vm.startAllRepair()
        onSingleMissNecessaryFileConfirm: mainWindow.vm.startRepair(index)
    }
    WarnPopup { id: warnPopup; objectName: "warnPopup" }
    MissingVideoEndPopup { id: missingVideoEndPopup; objectName: "missingVideoEndPopup" }
    FileTipPopup { id: fileTipPopup }
    AnotherFileTipPopup { id: anotherFileTipPopup }
    About { id: aboutPopup; objectName: "aboutPopup" }
    RestartPopup { id: restartPopup; objectName: "restartPopup" }
    LoadingProgressPopup { id: loadingPopup; objectName: "loadingPopup" }
    Restart { id: saveWarn; objectName: "saveWarn"; text: TS.Str("popup.exit.save_warn") }
    Restart { id: repairWarn; objectName: "repairWarn"; text: TS.Str("popup.exit.repair_warn") }
    Restart { id: unsavedWarn; objectName: "unsavedWarn"; text: TS.Str("popup.exit.unsaved_warn") }
    Restart { id: repairUnsavedWarn; objectName: "repairUnsavedWarn"; text: TS.Str("popup.exit.repair_unsaved_warn") }
    UpdateNoticePopup { id: updatePopup; objectName: "updatePopup" }
    SettingsPopup {
        id: settingsPopup
        objectName: "settingsPopup"
        onChangeThumbnail: {
            var on = AppSetting && AppSetting.enableThumbnail
            restartPopup.ask(on ? "popup.restart.title.closethumbnail" : "popup.restart.title.openthumbnail",
                             on ? "popup.restart.info.closethumbnail" : "popup.restart.info.openthumbnail",
                             function () {
                                 mainWindow.leaveFor(function () { AppSetting.enableThumbnail = !AppSetting.enableThumbnail; QmlHelper.restartApp() })
                             },
                             function () { AppSetting.enableThumbnail = !AppSetting.enableThumbnail })
        }
    }

    CusResizeBorder { anchors.fill: parent; z: 100 }

    Connections {
        target: mainWindow.unRepairModel
        ignoreUnknownSignals: true
        // Rows of one import arrive one by one: the list follows once they
        // are all in and laid out.
        function onRowsInserted(parent, first, last) {
            confirmPopup.rowsInserted(first, last)
            Qt.callLater(mainWindow.unRepairRowsChanged)
        }
        function onRowsRemoved(parent, first, last) {
            confirmPopup.rowsRemoved(first, last)
            mainWindow.refreshCounts()
            mainWindow.previousUnRepairModelCount = mainWindow.unRepairCount
        }
        function onModelReset() { mainWindow.refreshCounts(); mainWindow.previousUnRepairModelCount = mainWindow.unRepairCount }
    }
    Connections {
        target: mainWindow.repairModel
        ignoreUnknownSignals: true
        // A finished repair's row arrives before the model counts the run as
        // ended: the running count is read once the model's handler is done.
        function onRowsInserted() { Qt.callLater(mainWindow.repairRowsInserted) }
        function onRowsRemoved() { mainWindow.refreshCounts(); mainWindow.previousRepairModelCount = mainWindow.repairCount }
        function onModelReset() { mainWindow.refreshCounts(); mainWindow.previousRepairModelCount = mainWindow.repairCount }
    }
    function repairRowsInserted() {
        refreshCounts()
        if (repairCount > previousRepairModelCount && repairingNum === 0) page = 1
        previousRepairModelCount = repairCount
    }
    function unRepairRowsChanged() {
        refreshCounts()
        var previous = previousUnRepairModelCount
        if (unRepairCount > previous) {
            page = 0
            if (previous !== 0) {
                if (unRepairCount - previous <= 3) unRepairList.positionViewAtEnd()
                else unRepairList.positionViewAtIndex(previous, ListView.Beginning)
                unRepairScroll.active = true
                scrollHide.restart()
            }
        }
        previousUnRepairModelCount = unRepairCount
    }
    Timer { id: scrollHide; interval: 1000; onTriggered: unRepairScroll.active = false }

    Connections {
        target: mainWindow.vm
        ignoreUnknownSignals: true
        function onOpenAnotherFileTipPopupSignal() { anotherFileTipPopup.show(AnotherFileTipPopup.Type.AnotherFile) }
        function onOpenPlaneFileTipPopupSignal() { anotherFileTipPopup.show(AnotherFileTipPopup.Type.Plane) }
        function onOpenFileTipPopupSignal() { fileTipPopup.open() }
        function onOpenUnknownFileSignal() { missingVideoEndPopup.open() }
        function onOpenUnSuppourTypeEndPopupSignal() { warnPopup.showUnsupported() }
        function onOpenRefusedFilePopupSignal(names, reasons) { warnPopup.showRefused(names, reasons) }
        function onRepeatUnitCount(count) { warnPopup.showRepeats(count) }
        function onOpenRemoveAllUnRepairPopupSignal() { confirmPopup.show(ConfirmPopup.Type.RemoveAll, false, 0, -1) }
        function onOpenRemoveAllRepairComPopupSignal() { confirmPopup.show(ConfirmPopup.Type.RemoveAll, true, 0, -1) }
        function onOpenCloseAllRepairPopupSignal() { confirmPopup.show(ConfirmPopup.Type.CloseAllRepair, false, 0, -1) }
        function onOpenCloseAllSavePopupSignal() { confirmPopup.show(ConfirmPopup.Type.CloseAllSave, true, 0, -1) }
        function onOpenMissingNecessaryFilePopupSignal() {
            confirmPopup.showMissing(ConfirmPopup.Type.MissingNecessaryFiles,
                                     mainWindow.unRepairCount - mainWindow.vm.checkRepairNecessaryFile(), -1,
                                     mainWindow.vm.missingNecessaryFiles(-1))
        }
        function onOpenSingleMissNecessaryFilePopupSignal(index) {
            confirmPopup.showMissing(ConfirmPopup.Type.SingleMissingNecessaryFiles, 1, index,
                                     mainWindow.vm.missingNecessaryFiles(index))
        }
        function onOpenLoadingProgressPopupSignal() { loadingPopup.open() }
    }
    // A close asked by the window system warns as the close button does.
    Connections {
        target: FrameLessView
        function onClosing(close) {
            if (mainWindow.leaveConfirmed) return
            mainWindow.pendingLeave = null
            mainWindow.windowClosing = true
            close.accepted = QmlHelper.tryCloseApp()  // true: nothing would be lost
            mainWindow.windowClosing = false
        }
    }
    Connections {
        target: QmlHelper
        function onShowSavePopup() { mainWindow.showLeaveWarning(saveWarn) }
        function onShowRepairPopup() { mainWindow.showLeaveWarning(repairWarn) }
        function onShowUnsavedPopup() { mainWindow.showLeaveWarning(unsavedWarn) }
        function onShowRepairUnsavedPopup() { mainWindow.showLeaveWarning(repairUnsavedWarn) }
        function onCloseApp() { if (!mainWindow.windowClosing && !mainWindow.reviewingLeave) mainWindow.leaveAnyway() }
    }
    Connections {
        target: AboutModel
        ignoreUnknownSignals: true
        function onUpdateNotice(title, text, value, link) { updatePopup.show(title, text, value, link) }
    }
    Component.onCompleted: {
        refreshCounts()
        previousUnRepairModelCount = unRepairCount
        previousRepairModelCount = repairCount
    }
}
