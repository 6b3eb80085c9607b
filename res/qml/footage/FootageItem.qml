import QtQuick 2.15
import CommonUI 1.0
import BaseRepairUnit 1.0
import SaveError 1.0
import Zorva.ts 1.0
import "../control"

// One row of the two lists: header, thumbnail, file lines and the state's bottom part.
Rectangle {
    id: row
    readonly property var m: model
    objectName: "row_" + (m ? m.name : "")
    property bool successList: false
    signal removeRequested()

    readonly property bool inRepair: row.m.status === BaseRepairUnit.Repairing || row.m.status === BaseRepairUnit.WaitRepair
    readonly property bool repaired: row.m.status === BaseRepairUnit.RepairSuccess
    readonly property bool failedNotCancel: row.m.status === BaseRepairUnit.RepairFailed && FootageViewModel
                                            && !FootageViewModel.checkRepairErrorCancel(row.m.repairError)
    readonly property bool hasFourthLine: (row.m.dualReferPath !== undefined && row.m.dualReferPath !== "")
                                          || (row.m.dualPath !== undefined && row.m.dualPath !== "" && row.m.referPath !== undefined && row.m.referPath !== "")

    // The main line, the second lens line of a row that asks for one, and one or two reference lines.
    readonly property int lineCount: 2 + (row.m.asksDualFile ? 1 : 0) + (hasFourthLine ? 1 : 0)
    height: successList ? 148 : (failedNotCancel ? [200, 228, 272] : [176, 212, 248])[lineCount - 2]
    radius: CommonUI.radiusStandard
    color: "#1E2124"

    function formatSize(bytes) { return CommonUI.formatFileSize(bytes === undefined ? 0 : bytes) }
    function unknownOr(text, known) { return known ? text : TS.Str("unknown") }

    Item {
        id: header
        width: parent.width
        height: 36
        Row {
            id: nameRow
            anchors { left: parent.left; leftMargin: 16; verticalCenter: parent.verticalCenter }
            spacing: 8
            Image {
                id: kindIcon
                width: 16; height: 16
                visible: !row.m.dualSupport || !row.m.isUnknownVideo
                sourceSize: Qt.size(32, 32)
                source: QmlHelper.qRes(row.m.dualSupport ? "img/footageinfo/topinfo/fisheyeicon.svg" : "img/footageinfo/topinfo/plainicon.svg")
            }
            CommonText {
                objectName: "rowName"
                // A long name loses its middle before the values: it never runs under them.
                width: Math.max(0, Math.min(implicitWidth, values.x - 16 - nameRow.x
                                                           - (kindIcon.visible ? kindIcon.width + nameRow.spacing : 0)))
                horizontalAlignment: Text.AlignLeft
                elide: Text.ElideMiddle
                text: row.m.name
                font.pixelSize: CommonUI.sizeStandardFont
            }
        }
        Row {
            id: values
            objectName: "rowValues"
            anchors { right: parent.right; rightMargin: 16; verticalCenter: parent.verticalCenter }
            spacing: 16
            Repeater {
                model: [
                    ["img/footageinfo/topinfo/footagesize.svg",
                     row.repaired ? row.formatSize(row.m.afterRepairFileSize) : row.formatSize(Number(row.m.size) + Number(row.m.dualSize || 0))],
                    ["img/footageinfo/topinfo/footagetime.svg",
                     row.repaired ? (row.m.recoveredShare > 0 ? row.m.recoveredDuration
                                                             : row.unknownOr(row.m.afterRepairFileDuration, row.m.afterRepairFileDuration && row.m.afterRepairFileDuration !== "00:00:00"))
                                  : row.unknownOr(row.m.duration, row.m.duration && row.m.duration !== "00:00:00")],
                    ["img/footageinfo/topinfo/resolutionratio.svg",
                     row.repaired ? row.unknownOr(row.m.afterRepairFileWidth + "×" + row.m.afterRepairFileHeight, row.m.afterRepairFileWidth > 0)
                                  : row.unknownOr(row.m.width + "×" + row.m.height, row.m.width > 0)]
                ]
                Row {
                    spacing: 4
                    Image { width: 16; height: 16; sourceSize: Qt.size(32, 32); source: QmlHelper.qRes(modelData[0]) }
                    CommonText { text: modelData[1]; colorNormal: CommonUI.colorStandardSubtext }
                }
            }
            Image {
                objectName: "rowDelete"
                width: 16; height: 16
                sourceSize: Qt.size(32, 32)
                enabled: !row.inRepair
                opacity: enabled ? 1 : 0.3
                source: QmlHelper.qRes(deleteArea.containsMouse ? "img/footageinfo/topinfo/delete_hover.svg"
                                                                : "img/footageinfo/topinfo/delete.svg")
                MouseArea { id: deleteArea; anchors.fill: parent; hoverEnabled: true; onClicked: row.removeRequested() }
            }
        }
    }

    Rectangle {
        id: thumb
        anchors { left: parent.left; leftMargin: 16; top: header.bottom; bottom: parent.bottom; bottomMargin: 16 }
        width: 152
        radius: CommonUI.radiusSmall
        color: "black"
        readonly property bool hasCover: row.m.thumbnailPath !== undefined && row.m.thumbnailPath !== ""
        Image {
            objectName: "cover"
            anchors.fill: parent
            visible: thumb.hasCover
            fillMode: Image.PreserveAspectFit
            source: thumb.hasCover ? QmlHelper.getFileSystemPath(row.m.thumbnailPath) : ""
        }
        Image {
            objectName: "coverPlaceholder"
            anchors.centerIn: parent
            visible: !thumb.hasCover
            width: 96; height: 96
            source: QmlHelper.qRes("img/footageinfo/placeholdericon.png")
        }
    }

    FootageIteminfo {
        objectName: "rowInfo"
        anchors { left: thumb.right; leftMargin: 16; right: parent.right; rightMargin: 16; top: header.bottom; bottom: parent.bottom; bottomMargin: 16 }
        rowIndex: index
        rowModel: row.m
        inRepair: row.inRepair
        repaired: row.repaired
    }

    // Debug panel: a yellow square that flips the shared panel switch.
    Rectangle {
        visible: AppSetting ? AppSetting.debugMode : false
        width: 8; height: 8
        color: "yellow"
        anchors.verticalCenter: parent.verticalCenter
        MouseArea { anchors.fill: parent; onClicked: QmlHelper.openDebugInfo = !QmlHelper.openDebugInfo }
        Rectangle {
            visible: QmlHelper.openDebugInfo
            x: 10; y: -21
            width: 150; height: 50
            color: "yellow"
            Row {
                anchors.centerIn: parent
                spacing: 12
                Repeater {
                    model: [["mp4", "mp4Progress"], ["export", "exportProgress"], ["stab", "stabProgress"]]
                    Column {
                        Text { text: row.m.debugInfo ? Number(row.m.debugInfo[modelData[1]]).toFixed(2) : "0" }
                        Text { text: modelData[0] }
                    }
                }
            }
        }
    }
}
