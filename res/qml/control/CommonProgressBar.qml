import QtQuick 2.15
import QtQuick.Controls 2.15
import CommonUI 1.0

ProgressBar {
    id: bar
    implicitWidth: 120
    implicitHeight: 7
    indeterminate: true
    background: Rectangle { color: CommonUI.colorSliderBackground; radius: 8 }
    contentItem: Item {
        Rectangle {
            width: bar.visualPosition * bar.width
            height: bar.height
            radius: 8
            color: CommonUI.colorBrand
        }
    }
}
