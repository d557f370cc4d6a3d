import QtQuick 2.0
import "../../Scheme"

// The top layer: the script root's tooltip text near the pointer while
// "/GUI/TooltipMode" is on (or "/GUI/ForceTooltips").
Item {
    id: layer

    readonly property var modeProperty: Vantor.getProperty("/GUI/TooltipMode")
    readonly property var forceProperty: Vantor.getProperty("/GUI/ForceTooltips")
    readonly property bool tooltipsOn: (modeProperty && modeProperty.translator && modeProperty.translator.state)
                                       || (forceProperty && forceProperty.translator && forceProperty.translator.state)

    anchors.fill: parent
    z: 1000
    enabled: false

    ATooltip { id: look }

    Rectangle {
        objectName: "tooltip"
        visible: layer.tooltipsOn && Vantor.toolTip.length > 0
        x: Math.min(Vantor.toolTipPos.x + 12, layer.width - width)
        y: Math.min(Vantor.toolTipPos.y + 16, layer.height - height)
        width: tip.implicitWidth + 12
        height: tip.implicitHeight + 8
        color: look.background
        Text {
            id: tip
            anchors.centerIn: parent
            text: Vantor.toolTip
            color: look.text
            font.pixelSize: 11
        }
    }
}
