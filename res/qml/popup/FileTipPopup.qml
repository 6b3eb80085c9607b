import QtQuick 2.15
import CommonUI 1.0
import Zorva.ts 1.0
import "../control"

// How to find a healthy reference recording of a panoramic camera.
TipFrame {
    titleKey: "popup.panoramat_refer_file"
    helpKey: "popup.panoramat_refer_file.help"
    okKey: "popup.panoramat_refer_file.ok"
    Column {
        width: parent.width
        spacing: 6
        Repeater {
            model: [["popup.panoramat_refer_file.step1", 0.64], ["popup.panoramat_refer_file.step1.same_device_shoot_video", 0.4],
                    ["popup.panoramat_refer_file.step1.inter_same_device_video", 0.4],
                    ["popup.panoramat_refer_file.step1.past_same_device_video", 0.4],
                    ["popup.panoramat_refer_file.step2", 0.64], ["popup.panoramat_refer_file.find_same_device_video", 0.4]]
            CommonText {
                width: parent.width
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignLeft
                elide: Text.ElideNone
                topPadding: index === 4 ? 10 : 0
                colorNormal: modelData[1] > 0.5 ? Qt.rgba(1, 1, 1, 0.64) : CommonUI.rgba(235, 235, 245, 0.4)
                text: TS.Str(modelData[0])
            }
        }
    }
}
