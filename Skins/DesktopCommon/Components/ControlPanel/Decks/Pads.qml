import QtQuick 2.0
import "../../../Scheme"
import "../../../Items/Tooltip"

// The deck's eight pads as the deck's pad view ("Pads/View") binds them:
// each pad presses and releases its "Action" (its "ShiftAction" with the
// Shift key held), is lit by its "State" in its "Color", shows its "Label"
// (else its number, or what its "Icon" says a press does) and is framed
// while its "BackgroundActive" is on. On hot cues an empty pad sets a cue,
// a set one jumps to it, and Shift with a set one deletes it. On saved loops
// an empty pad saves the playing loop, or takes a loop in and then its loop
// out; a saved one plays its loop (or leaves it), and Shift deletes it.
Base {
    id: pads

    property int spacing: 4
    readonly property string view: viewValue.string

    objectName: "deckPads" + deck
    implicitHeight: 28

    StateValue { id: viewValue; path: pads.at("Pads/View") }
    StateValue { id: shiftValue; path: "/Client/Shift" }
    ATrackDeck { id: look }

    Row {
        anchors.fill: parent
        spacing: pads.spacing
        Repeater {
            model: 8
            Rectangle {
                id: pad

                readonly property string padPath: pads.at("Pads/Pad" + (index + 1))
                readonly property bool lit: padState.state
                readonly property color padColor: padColorValue.exists && padColorValue.translator.color !== undefined
                                                  && padColorValue.translator.color.a > 0
                                                  ? padColorValue.translator.color : pads.deckColor

                objectName: "pad" + pads.deck + "_" + (index + 1)
                width: (pads.width - 7 * pads.spacing) / 8
                height: pads.height
                radius: 3
                color: lit ? padColor : (area.containsMouse ? look.buttonHover : look.buttonUp)
                border.color: lit ? Qt.lighter(padColor, 1.3) : padColor
                border.width: 1

                StateValue { id: action; path: pad.padPath + "/Action" }
                StateValue { id: shiftAction; path: pad.padPath + "/ShiftAction" }
                StateValue { id: padState; path: pad.padPath + "/State" }
                StateValue { id: padLabel; path: pad.padPath + "/Label" }
                StateValue { id: padColorValue; path: pad.padPath + "/Color" }
                StateValue { id: padIcon; path: pad.padPath + "/Icon" }
                StateValue { id: padActive; path: pad.padPath + "/BackgroundActive" }

                // The frame of the pad whose saved loop plays.
                Rectangle {
                    objectName: "padActive" + pads.deck + "_" + (index + 1)
                    anchors.fill: parent
                    anchors.margins: -2
                    radius: 4
                    visible: padActive.state
                    color: "transparent"
                    border.color: look.text
                    border.width: 2
                }
                Text {
                    anchors.centerIn: parent
                    width: parent.width - 4
                    horizontalAlignment: Text.AlignHCenter
                    elide: Text.ElideRight
                    text: padLabel.string.length > 0 ? padLabel.string
                          : padIcon.string === "loopregionout" ? qsTr("OUT")
                          : padIcon.string === "loopregioncomplete" ? qsTr("SAVE") : (index + 1)
                    color: pad.lit ? "#101113" : look.buttonText
                    font.family: look.fontFamily
                    font.pixelSize: look.smallSize
                    font.bold: true
                }
                MouseArea {
                    id: area
                    property var held: null
                    anchors.fill: parent
                    hoverEnabled: true
                    onPressed: {
                        held = shiftValue.state || (mouse.modifiers & Qt.ShiftModifier) ? shiftAction : action
                        held.setState(true)
                    }
                    onReleased: if (held) { held.setState(false); held = null }
                    onCanceled: if (held) { held.setState(false); held = null }
                }
                Tooltip {
                    title: pads.view === "LOOPS" ? qsTr("Saved Loop %1").arg(index + 1) : qsTr("Pad %1").arg(index + 1)
                    text: pads.view === "LOOPS"
                          ? qsTr("Saves the playing loop, or sets a loop's in and then its out; plays a saved loop, or leaves it; with Shift it deletes it.")
                          : qsTr("Sets or triggers the pad; with Shift it deletes it.")
                    shortcut: pads.deck === 1 ? String(index + 1) : "ALT+" + (index + 1)
                }
            }
        }
    }
}
