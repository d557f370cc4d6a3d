import QtQuick 2.0
import "../../../../../DesktopCommon/Components/ControlPanel/Decks" as Common
import "../../../../../DesktopCommon/Scheme"

// The deck's pads with their mode: hot cues ("CUES") or saved loops
// ("LOOPS") of the deck's pad view ("/Engine/Deck%1/Pads/View").
Item {
    id: pads

    property int deck: 1
    readonly property var view: Vantor.getProperty("/Engine/Deck" + deck + "/Pads/View")
    readonly property string mode: view && view.translator ? view.translator.string : ""

    objectName: "pads" + deck
    implicitHeight: 28

    Column {
        id: modes
        anchors.left: parent.left
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2
        Repeater {
            model: [{ name: "CUES", text: qsTr("CUES") }, { name: "LOOPS", text: qsTr("LOOPS") }]
            Rectangle {
                objectName: "padMode" + pads.deck + "_" + modelData.name
                width: 40
                height: (pads.height - 2) / 2
                radius: 2
                color: pads.mode === modelData.name ? AItems.accent : AItems.buttonUp
                Text {
                    anchors.centerIn: parent
                    text: modelData.text
                    font.pixelSize: 9
                    font.bold: true
                    color: pads.mode === modelData.name ? AItems.textOnAccent : AItems.text
                }
                MouseArea {
                    anchors.fill: parent
                    onClicked: if (pads.view && pads.view.translator) pads.view.translator.string = modelData.name
                }
            }
        }
    }
    Common.Pads {
        deck: pads.deck
        anchors.left: modes.right
        anchors.leftMargin: 4
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: parent.bottom
    }
}
