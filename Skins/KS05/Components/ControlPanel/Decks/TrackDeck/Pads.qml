import QtQuick 2.5
import "../../../../../DesktopCommon/Components/ControlPanel/Decks" as Common

// The deck's pads with their mode switch: hot cues ("CUES", Ctrl+K) or
// saved loops ("LOOPS", Ctrl+L), the deck's pad view
// ("/Engine/Deck%1/Pads/View"), shown lit in the deck's colour.
Common.Base {
    id: area

    readonly property var view: Vantor.getProperty(area.at("Pads/View"))
    readonly property string mode: view && view.translator ? view.translator.string : ""

    objectName: "padArea" + deck
    implicitHeight: 28

    Row {
        id: modes
        anchors.left: parent.left
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        spacing: 2
        Repeater {
            model: [{ name: "CUES", text: qsTr("CUES"), title: qsTr("Hot Cues"), key: "K",
                      tooltip: qsTr("Shows the hot cues on the pads.") },
                    { name: "LOOPS", text: qsTr("LOOPS"), title: qsTr("Saved Loops"), key: "L",
                      tooltip: qsTr("Shows the saved loops on the pads.") }]
            DeckButton {
                objectName: "padMode" + area.deck + "_" + modelData.name
                implicitWidth: 42
                height: parent.height
                text: modelData.text
                lit: area.mode === modelData.name
                litColor: area.deckColor
                tooltipTitle: modelData.title
                tooltip: modelData.tooltip
                shortcut: (area.deck === 1 ? "Ctrl+" : "Alt+Ctrl+") + modelData.key
                onPressedDown: if (area.view && area.view.translator) area.view.translator.string = modelData.name
            }
        }
    }
    Common.Pads {
        deck: area.deck
        anchors.left: modes.right
        anchors.leftMargin: 6
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: parent.bottom
    }
}
