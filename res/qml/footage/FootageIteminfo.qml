import QtQuick 2.15
import CommonUI 1.0
import BaseRepairUnit 1.0
import SaveError 1.0
import Zorva.ts 1.0
import "../control"

// The file lines of a row and the bottom part that follows its state.
Item {
    id: info
    property int rowIndex: 0
    property var rowModel: null
    property bool inRepair: false
    property bool repaired: false
    readonly property var m: rowModel
    readonly property var vm: FootageViewModel

    function isSet(text) { return text !== undefined && text !== null && text !== "" }
    readonly property bool dual: m ? m.dualSupport : false
    readonly property bool unknown: m ? m.isUnknownVideo : false
    // One lens of a two-file recording (or maybe one, for an unknown kind): the row asks for the other.
    readonly property bool asksDual: m ? !!m.asksDualFile : false
    readonly property bool panoramic: (unknown && isSet(m.dualPath)) || (dual && !unknown)
    readonly property var titleKeys: ["footageitem.pano.main_path", "footageitem.pano.another_path",
                                      "footageitem.pano.refer_file", "footageitem.pano.refer_file"]
    readonly property int titleWidth: {
        var widest = 0
        for (var i = 0; i < titleKeys.length; ++i)
            widest = Math.max(widest, QmlHelper.getTextWidth(CommonUI.getFontFamily(), CommonUI.sizeSmallFont, TS.Str(titleKeys[i])))
        return widest
    }
    readonly property int titleColumn: repaired
        // without the "?" room; the divider keeps its 6 from the title
        ? QmlHelper.getTextWidth(CommonUI.getFontFamily(), CommonUI.sizeSmallFont, TS.Str(titleKeys[0])) + 38 - 28 + 6
        : titleWidth + 38

    // An unknown recording that looks panoramic without all its files asks first; without a
    // second lens file only while the row asks for one.
    function missingFiles() {
        if (!unknown) return false
        if (isSet(m.dualPath)) return !isSet(m.referPath) || !isSet(m.dualReferPath)
        return asksDual && isSet(m.referPath) && isSet(m.dualReferPath)
    }
    function repair() {
        if (missingFiles()) vm.openSingleMissNecessaryFilePopup(rowIndex)
        else vm.startRepair(rowIndex)
    }

    Column {
        id: lines
        width: parent.width
        spacing: 8
        FootageItemRowInfo {
            width: lines.width
            titleWidth: info.titleColumn
            title: TS.Str("footageitem.pano.main_path")
            text: info.m ? info.m.path : ""
            mainLine: true
            inRepair: info.inRepair
        }
        FootageItemRowInfo {
            width: lines.width
            visible: info.asksDual && !info.repaired
            titleWidth: info.titleColumn
            kind: "adddualfile"
            title: TS.Str("footageitem.pano.another_path")
            text: info.m ? info.m.dualPath || "" : ""
            hint: TS.Str(info.unknown ? "footageItem.unknown.add_another_path" : "footageitem.pano.add_another_path")
            inRepair: info.inRepair
            onHelp: info.vm.openAnotherFileTipPopup()
            onRemove: info.vm.dualFileEmpty(info.rowIndex)
        }
        FootageItemRowInfo {
            width: lines.width
            visible: !info.repaired
            titleWidth: info.titleColumn
            kind: "addreferfile"
            title: TS.Str("footageitem.pano.refer_file")
            text: info.m ? info.m.referPath || "" : ""
            hint: TS.Str(!info.dual ? "footageitem.plane.add_valid_flat_video"
                                    : info.unknown ? "footageItem.unknown.add_refer_file" : "footageitem.pano.add_valid_two_pano_video")
            inRepair: info.inRepair
            onHelp: info.panoramic ? info.vm.openFileTipPopup() : info.vm.openPlaneFileTipPopup()
            onRemove: info.vm.removeReferFile(info.rowIndex, "")
        }
        FootageItemRowInfo {
            width: lines.width
            visible: !info.repaired && info.m && (info.isSet(info.m.dualReferPath) || (info.isSet(info.m.dualPath) && info.isSet(info.m.referPath)))
            titleWidth: info.titleColumn
            kind: "adddualreferfile"
            title: TS.Str("footageitem.pano.refer_file")
            text: info.m ? info.m.dualReferPath || "" : ""
            hint: TS.Str(info.dual && info.unknown ? "footageItem.unknown.add_dual_refer_file" : "footageitem.pano.add_valid_two_pano_video")
            inRepair: info.inRepair
            onHelp: info.panoramic ? info.vm.openFileTipPopup() : info.vm.openPlaneFileTipPopup()
            onRemove: info.vm.removeDualReferFile(info.rowIndex, "")
        }
    }

    Item {
        id: bottom
        objectName: "rowBottom"
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
        height: 28
        readonly property int status: info.m ? info.m.status : BaseRepairUnit.UnRepair
        readonly property int saveStatus: info.m ? info.m.saveStatus : 0
        readonly property bool saving: saveStatus === BaseRepairUnit.Saving
        readonly property bool cancelledSave: saveStatus === BaseRepairUnit.SaveFailed && info.m.saveError === SaveError.Cancel
        readonly property int buttonGap: 12  // from a status line to the row's button

        // 1. in repair
        Row {
            visible: info.inRepair
            anchors.verticalCenter: parent.verticalCenter
            spacing: 8
            CommonProgressBar {
                anchors.verticalCenter: parent.verticalCenter
                visible: bottom.status === BaseRepairUnit.Repairing
                value: info.m ? info.m.progress / 100 : 0
            }
            CommonText {
                visible: bottom.status === BaseRepairUnit.Repairing
                text: Math.floor(info.m ? info.m.progress : 0) + "%"
            }
            Image {
                objectName: "pendingIcon"
                visible: bottom.status === BaseRepairUnit.WaitRepair
                width: 16; height: 16
                sourceSize: Qt.size(32, 32)
                source: QmlHelper.qRes("img/footageinfo/statustip/pendingrepair.svg")
                // one turn in 360 ms, as one degree a millisecond
                RotationAnimator on rotation { from: 0; to: 360; duration: 360; loops: Animation.Infinite; running: bottom.status === BaseRepairUnit.WaitRepair }
            }
            CommonText {
                visible: bottom.status === BaseRepairUnit.WaitRepair
                text: TS.Str("footageitem.pending_repair")
                colorNormal: "#FFD200"
            }
        }
        // 2. and 3. not repaired yet or failed
        Row {
            id: unrepairedLine
            visible: bottom.status === BaseRepairUnit.UnRepair || bottom.status === BaseRepairUnit.RepairFailed
            anchors.verticalCenter: parent.verticalCenter
            spacing: 8
            CommonCheckBox {
                objectName: "stabBox"
                visible: info.dual
                anchors.verticalCenter: parent.verticalCenter
                text: TS.Str("footageitem.repair_anti-shake")
                textWidth: QmlHelper.getTextWidth(CommonUI.getFontFamily(), 12, text) + 2
                checked: info.m ? !!info.m.enableStab : false
                onToggled: info.vm.changedEnableStab(info.rowIndex, !info.m.enableStab)
            }
            Image {
                visible: info.dual
                width: 16; height: 16
                sourceSize: Qt.size(32, 32)
                source: QmlHelper.qRes(stabHelp.containsMouse ? "img/footageinfo/tiphelpicon_h.svg" : "img/footageinfo/tiphelpicon.svg")
                MouseArea { id: stabHelp; anchors.fill: parent; hoverEnabled: true }
                CommonToolTip { visible: stabHelp.containsMouse; text: TS.Str("footageitem.stab_tooltips") }
            }
            Row {
                id: failLine
                visible: info.m && bottom.status === BaseRepairUnit.RepairFailed && info.vm && !info.vm.checkRepairErrorCancel(info.m.repairError)
                spacing: 4
                Image { width: 16; height: 16; sourceSize: Qt.size(32, 32); source: QmlHelper.qRes("img/footageinfo/statustip/unsuccessful.svg") }
                CommonText {
                    objectName: "repairFailText"
                    // A long reason wraps before the row's button.
                    width: Math.min(implicitWidth, rowButton.x - bottom.buttonGap - unrepairedLine.x - failLine.x - x)
                    wrapMode: Text.Wrap
                    horizontalAlignment: Text.AlignLeft
                    colorNormal: CommonUI.colorWarn
                    text: TS.Str("footageitem.fail_reason").arg(TS.Str("footageitem.repair_fail"))
                          .arg(info.m && info.vm ? TS.Str(info.vm.getRepairErrorText(info.m.repairError)) : "")
                }
            }
        }
        // 4. repaired, not saving
        Row {
            id: repairedLine
            visible: info.repaired && !bottom.saving
            anchors.verticalCenter: parent.verticalCenter
            spacing: 4
            readonly property int kind: bottom.saveStatus === BaseRepairUnit.SaveSuccess ? 1
                                      : (bottom.saveStatus === BaseRepairUnit.SaveFailed && !bottom.cancelledSave) ? 2 : 0
            // Under nine tenths of the damaged media data became samples: the row says how much came back.
            readonly property bool partial: info.m !== undefined && info.m !== null && info.m.recoveredShare > 0
                                            && info.m.recoveredShare < 0.9
            // The export or the stabilisation failed: what the run had before is the result, and the row
            // says why, by the cause where the run knows one, else by the error.
            readonly property int failedPhase: info.m && info.m.failedPhase ? info.m.failedPhase : BaseRepairUnit.NoPhase
            readonly property int failedCause: info.m && info.m.failedCause ? info.m.failedCause : BaseRepairUnit.NoCause
            readonly property bool warn: kind === 0 && (partial || failedPhase !== BaseRepairUnit.NoPhase)
            Image {
                width: 16; height: 16
                sourceSize: Qt.size(32, 32)
                source: QmlHelper.qRes(["img/footageinfo/statustip/repairsuccess.svg", "img/footageinfo/statustip/success.svg",
                                        "img/footageinfo/statustip/unsuccessful.svg"][parent.kind])
            }
            CommonText {
                objectName: "saveStateText"
                width: Math.min(implicitWidth, rowButton.x - bottom.buttonGap - repairedLine.x - x)
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignLeft
                colorNormal: parent.warn ? CommonUI.colorWarn : ["#8A8D93", "#3CC764", CommonUI.colorWarn][parent.kind]
                text: parent.kind === 0 && parent.failedPhase !== BaseRepairUnit.NoPhase
                      ? TS.Str(parent.failedPhase === BaseRepairUnit.ExportPhase ? "footageitem.repair_kept_export_failed"
                                                                                 : "footageitem.repair_kept_stab_failed")
                          .arg(!info.vm ? ""
                               : parent.failedCause !== BaseRepairUnit.NoCause ? TS.Str(info.vm.getPhaseCauseText(parent.failedCause))
                               : TS.Str(info.vm.getRepairErrorText(info.m.repairError)))
                    : parent.kind === 0 && parent.partial
                      ? TS.Str("footageitem.repair_partial").arg(Math.floor(info.m.recoveredShare * 100)).arg(info.m.recoveredDuration)
                    : parent.kind === 0 ? TS.Str("footageitem.repair_success")
                    : parent.kind === 1 ? TS.Str("footageitem.save_success")
                    : TS.Str("footageitem.fail_reason").arg(TS.Str("footageitem.save_fail"))
                          .arg(info.vm ? TS.Str(info.vm.getSaveErrorText(info.m.saveError)) : "")
            }
        }
        // 5. saving
        Row {
            visible: info.repaired && bottom.saving
            anchors.verticalCenter: parent.verticalCenter
            spacing: 8
            CommonProgressBar { anchors.verticalCenter: parent.verticalCenter; value: info.m ? info.m.saveProgress / 100 : 0 }
            CommonText { text: Math.floor(info.m ? info.m.saveProgress : 0) + "%" }
        }

        CommonButton {
            id: rowButton
            objectName: "rowButton"
            anchors.right: parent.right
            height: 28
            minimumW: 88
            type: info.inRepair || bottom.saving ? CommonButton.Type.Standard : CommonButton.Type.Accent
            readonly property bool failedSave: bottom.saveStatus === BaseRepairUnit.SaveFailed
            text: info.inRepair ? TS.Str("footageitem.repair_cancel")
                : bottom.saving ? TS.Str("footageitem.save_cancel")
                : info.repaired ? TS.Str(failedSave ? "footageitem.re_save" : "footageitem.save")
                : TS.Str(bottom.status === BaseRepairUnit.RepairFailed ? "footageitem.re_repair" : "footageitem.repair")
            onClicked: {
                if (info.inRepair) info.vm.closeRepair(info.rowIndex)
                else if (bottom.saving) info.vm.closeSaveRes(info.rowIndex)
                else if (info.repaired) saveDialog.start(failedSave)
                else info.repair()
            }
        }
        SaveFileDialog {
            id: saveDialog
            rowIndex: info.rowIndex
            mainPath: info.m ? info.m.path : ""
        }
    }
}
