import QtQuick 2.0
import "../../Scheme"

// The top layer: the tooltip under the pointer while "/GUI/TooltipMode" is
// on (or "/GUI/ForceTooltips"): the window's tooltip item (title, text and
// key of the control the pointer rests on), else the script root's text.
Item {
    id: layer

    readonly property var modeProperty: Vantor.getProperty("/GUI/TooltipMode")
    readonly property var forceProperty: Vantor.getProperty("/GUI/ForceTooltips")
    readonly property bool tooltipsOn: (modeProperty && modeProperty.translator && modeProperty.translator.state)
                                       || (forceProperty && forceProperty.translator && forceProperty.translator.state)
    // The window's tooltip item; absent where the skin runs without the window.
    readonly property Item source: typeof VantorGUI !== "undefined" && VantorGUI ? VantorGUI.tooltipItem : null
    readonly property string title: source && source.title !== undefined ? source.title : ""
    readonly property string text: source && source.text !== undefined ? source.text
                                                                        : (source ? "" : Vantor.toolTip)
    readonly property string shortcut: source && source.shortcut !== undefined ? source.shortcut : ""
    readonly property point anchor: source ? source.mapToItem(layer, 0, source.height) : Vantor.toolTipPos

    anchors.fill: parent
    z: 1000
    enabled: false

    ATooltip { id: look }

    Timer {
        id: delay
        interval: 600
        onTriggered: tip.ready = true
    }
    onSourceChanged: {
        tip.ready = false
        delay.restart()
    }

    Rectangle {
        id: tip
        property bool ready: false

        objectName: "tooltip"
        visible: layer.tooltipsOn && ready && (layer.title.length > 0 || layer.text.length > 0)
        x: Math.max(0, Math.min(layer.anchor.x, layer.width - width))
        y: layer.anchor.y + 4 + height > layer.height ? Math.max(0, layer.anchor.y - height - 30) : layer.anchor.y + 4
        width: Math.min(360, Math.max(titleRow.implicitWidth, body.implicitWidth) + 16)
        height: column.implicitHeight + 10
        color: look.background
        border.color: AItems.border
        radius: AItems.radius

        Column {
            id: column
            x: 8
            y: 5
            width: tip.width - 16
            spacing: 2
            Row {
                id: titleRow
                spacing: 8
                visible: layer.title.length > 0
                Text {
                    text: layer.title
                    color: look.title
                    font.family: AItems.fontFamily
                    font.pixelSize: AItems.fontSize
                    font.bold: true
                    textFormat: Text.PlainText
                }
                Text {
                    visible: layer.shortcut.length > 0
                    text: layer.shortcut
                    color: AItems.accent
                    font.family: AItems.fontFamily
                    font.pixelSize: AItems.fontSizeSmall
                    textFormat: Text.PlainText
                    anchors.baseline: parent.children[0].baseline
                }
            }
            Text {
                id: body
                width: Math.min(implicitWidth, 344)
                visible: text.length > 0
                text: layer.text
                color: look.text
                wrapMode: Text.WordWrap
                font.family: AItems.fontFamily
                font.pixelSize: AItems.fontSizeSmall
                textFormat: Text.PlainText
            }
        }
    }
}
