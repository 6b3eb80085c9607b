import QtQuick 2.15
import CommonUI 1.0
import Zorva.ts 1.0
import "../control"

// Three illustrated steps: finding the second lens file, or a reference recording of a single-lens camera.
TipFrame {
    id: popup
    enum Type { Plane, AnotherFile }
    property int popupType: AnotherFileTipPopup.Type.Plane
    readonly property bool plane: popupType === AnotherFileTipPopup.Type.Plane
    readonly property var steps: plane
        ? [["img/popup/planereferfile1.png", "popup.import_flat_valid_refer.tips1", "popup.import_flat_valid_refer.tips1.same_device_shoot_video"],
           ["img/popup/planereferfile2.png", "popup.import_flat_valid_refer.tips2", "popup.import_flat_valid_refer.tips2.inter_same_device_video"],
           ["img/popup/planereferfile3.png", "popup.import_flat_valid_refer.tips3", "popup.import_flat_valid_refer.tips3.past_same_device_video"]]
        : [["img/popup/anotherfiletip1.png", "popup.find_another_file.step1", "popup.find_another_file.step1.find_same_device_folder"],
           ["img/popup/anotherfiletip2.png", "popup.find_another_file.step2", "popup.find_another_file.step2.find_same_prefix"],
           ["img/popup/anotherfiletip3.png", "popup.find_another_file.step3", "popup.find_another_file.step3.add_different_video"]]
    function show(type) { popupType = type; open() }

    titleKey: plane ? "popup.import_flat_valid_refer" : "popup.find_another_file"
    helpKey: plane ? "popup.import_flat_valid_refer.help" : "popup.find_another_file.help"
    okKey: plane ? "popup.import_flat_valid_refer.ok" : "popup.find_another_file.ok"
    Row {
        spacing: 16
        Repeater {
            model: popup.steps
            Column {
                width: 144
                Image { width: 148; height: 108; source: QmlHelper.qRes(modelData[0]); fillMode: Image.PreserveAspectFit }
                Item { width: 1; height: 12 }
                CommonText { width: 144; wrapMode: Text.Wrap; colorNormal: Qt.rgba(1, 1, 1, 0.64); text: TS.Str(modelData[1]) }
                Item { width: 1; height: 4 }
                CommonText { width: 144; wrapMode: Text.Wrap; colorNormal: Qt.rgba(1, 1, 1, 0.4); text: TS.Str(modelData[2]) }
            }
        }
    }
}
