import QtQuick 2.15
import ulvoQuick 1.0
import "../../Scheme"
import "../Primitives"
import "../Tooltip"

// A slider on a normalised property (`prop`) in the scheme's slider colours:
// horizontal ones grow to the right, vertical ones upwards. Drag the handle
// (Ctrl for fine steps), turn the wheel or press the arrow keys (the Page
// keys for large steps, Home and End for the ends); a double click returns
// it to its default. The handle shows the property's text with `showValue`.
Item {
    id: control

    property alias prop: slider.prop
    property alias propState: slider.propState
    property bool showValue: false
    property string tooltipTitle
    property string tooltip
    property string shortcut
    // One key press moves the value this far (a grid step where there is one).
    property real keyStep: 0.05
    readonly property alias translator: slider.translator
    readonly property alias horizontal: slider.horizontal
    readonly property alias stringValue: slider.stringValue
    readonly property int handleLength: showValue ? 42 : 10

    implicitWidth: 160
    implicitHeight: 20
    enabled: slider.translator ? !!slider.translator.editable : false
    activeFocusOnTab: true
    opacity: enabled ? 1.0 : 0.5

    // Moves the value by `steps` key steps, up or right for positive ones.
    function step(steps) {
        if (!translator || !enabled)
            return
        var amount = slider.grid > 0 ? slider.grid * Math.abs(steps) : keyStep * Math.abs(steps)
        if (steps > 0)
            translator.incValue(amount, 1.0, 0.0, false, slider.useGrid)
        else
            translator.decValue(amount, 0.0, 1.0, false, slider.useGrid)
    }
    // A drag of `delta` pixels along the slider (right or down positive).
    function dragBy(delta, modifiers) { slider.dragBy(delta, modifiers) }

    Keys.onPressed: {
        switch (event.key) {
        case Qt.Key_Right:
        case Qt.Key_Up: step(1); break
        case Qt.Key_Left:
        case Qt.Key_Down: step(-1); break
        case Qt.Key_PageUp: step(5); break
        case Qt.Key_PageDown: step(-5); break
        case Qt.Key_Home: if (translator && enabled) translator.value = 0; break
        case Qt.Key_End: if (translator && enabled) translator.value = 1; break
        default: return
        }
        event.accepted = true
    }

    ULVOSlider {
        id: slider
        anchors.fill: parent
        // Grows to the right: the plug-in's slider is 1 at its left end.
        inverted: horizontal
        onPressed: control.forceActiveFocus()

        // The groove, lit from its low end to the handle.
        Rectangle {
            objectName: "sliderGroove"
            anchors.centerIn: parent
            width: slider.horizontal ? parent.width : 4
            height: slider.horizontal ? 4 : parent.height
            radius: 2
            color: grooveColor.color
            border.color: grooveBorder.color
            Rectangle {
                objectName: "sliderLit"
                readonly property real lit: slider.rawValue
                x: 0
                y: slider.horizontal ? 0 : parent.height * (1 - lit)
                width: slider.horizontal ? parent.width * lit : parent.width
                height: slider.horizontal ? parent.height : parent.height * lit
                radius: 2
                color: lit > 0 ? litColor.color : "transparent"
            }
        }
        ULVOSliderHandleLayer {
            objectName: "sliderHandle"
            width: slider.horizontal ? control.handleLength : Math.min(slider.width, 22)
            height: slider.horizontal ? Math.min(slider.height, 18) : control.handleLength
            content: Component {
                Rectangle {
                    radius: 2
                    color: handleColor.color
                    border.color: control.activeFocus ? AItems.focus : handleBorder.color
                    Rectangle {
                        visible: !control.showValue
                        anchors.centerIn: parent
                        width: slider.horizontal ? 2 : parent.width - 6
                        height: slider.horizontal ? parent.height - 6 : 2
                        color: handleCenter.color
                    }
                    Label {
                        visible: control.showValue
                        anchors.fill: parent
                        horizontalAlignment: Text.AlignHCenter
                        font.pixelSize: AItems.fontSizeSmall
                        color: valueColor.color
                        text: slider.stringValue
                    }
                }
            }
        }
    }
    Tooltip {
        title: control.tooltipTitle
        text: control.tooltip
        shortcut: control.shortcut
    }
    FocusFrame { anchors.margins: -2 }

    SchemeColor { id: grooveColor; path: "/Scheme/Slider/Background" }
    SchemeColor { id: grooveBorder; path: "/Scheme/Slider/Background/Border" }
    SchemeColor { id: litColor; path: "/Scheme/Slider/Grid/Highlight" }
    SchemeColor { id: handleColor; path: "/Scheme/Slider/Handle/Background" }
    SchemeColor { id: handleBorder; path: "/Scheme/Slider/Handle/Border" }
    SchemeColor { id: handleCenter; path: "/Scheme/Slider/Handle/Center" }
    SchemeColor { id: valueColor; path: "/Scheme/Slider/Value/Value" }
}
