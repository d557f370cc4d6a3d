import QtQuick 2.5
import "../../../../../DesktopCommon/Components/ControlPanel/Decks"

// The deck's loop buttons: loop in and loop out ("Track/LoopIn" and
// "Track/LoopOut"; in is lit while a loop in waits for its out, out while
// the loop plays, and pressed then leaves it), the auto loop of the size the
// selector "Track/AutoLoopIndex" shows ("Track/AutoLoopEnable"; the size
// starts at the Decks preferences' "Loop size" and follows the playing
// loop, whose own length in beats it shows when that is none of the sizes), halve and double ("Track/LoopHalveDouble": the playing loop, else
// the size), and the loop moved back or on by its own length
// ("Track/ShiftLoopLeft", "Track/ShiftLoopRight"). With the Decks
// preferences' "Quantize" on, loops start and end on the beat. A button whose
// property is not editable is dimmed.
Base {
    id: loops

    objectName: "loops" + deck
    implicitWidth: row.implicitWidth
    implicitHeight: 26

    StateValue { id: loopIn; path: loops.at("Track/LoopIn") }
    StateValue { id: loopInState; path: loops.at("Track/LoopInState") }
    StateValue { id: loopOut; path: loops.at("Track/LoopOut") }
    StateValue { id: loopActive; path: loops.at("Track/LoopEnableState") }
    StateValue { id: autoLoop; path: loops.at("Track/AutoLoopEnable") }
    StateValue { id: autoLoopState; path: loops.at("Track/AutoLoopEnableState") }
    StateValue { id: size; path: loops.at("Track/AutoLoopIndex") }
    StateValue { id: loopBeats; path: loops.at("Track/CurrentLoopSizeInBeats") }
    StateValue { id: halveDouble; path: loops.at("Track/LoopHalveDouble") }
    StateValue { id: shiftLeft; path: loops.at("Track/ShiftLoopLeft") }
    StateValue { id: shiftRight; path: loops.at("Track/ShiftLoopRight") }

    // The auto loop's readout: the size the selector shows; while a playing
    // loop has none of the sizes (the selector is then not editable), that
    // loop's own length in beats ("5", "4.5", "0.75").
    readonly property string sizeText: {
        if (!size.editable && loopActive.state && loopBeats.value > 0) {
            var beats = loopBeats.value
            return String(Math.round(beats * (beats < 1 ? 100 : 10)) / (beats < 1 ? 100 : 10))
        }
        return size.string
    }

    // A step of the halve and double input: up doubles, down halves.
    function step(up) {
        var t = halveDouble.translator
        if (!t)
            return
        if (up)
            t.incValue(1, 1)
        else
            t.decValue(1, 1)
    }

    Row {
        id: row
        spacing: 2
        DeckButton {
            objectName: "loopInButton" + loops.deck
            implicitWidth: 26
            text: qsTr("IN")
            lit: loopInState.state
            litColor: loops.deckColor
            available: loopIn.editable
            tooltipTitle: qsTr("Loop In")
            tooltip: qsTr("Sets the loop's start here; inside a playing loop, moves its start here.")
            onPressedDown: loopIn.setState(true)
            onReleased: loopIn.setState(false)
        }
        DeckButton {
            objectName: "loopOutButton" + loops.deck
            implicitWidth: 32
            text: qsTr("OUT")
            lit: loopActive.state
            litColor: loops.deckColor
            available: loopOut.editable
            tooltipTitle: qsTr("Loop Out")
            tooltip: qsTr("Sets the loop's end here and plays the loop; while the loop plays, leaves it.")
            onPressedDown: loopOut.setState(true)
            onReleased: loopOut.setState(false)
        }
        Item { width: 2; height: 1 }
        DeckButton {
            objectName: "loopHalveButton" + loops.deck
            implicitWidth: 22
            text: "÷2"
            lit: pressed
            litColor: loops.deckColor
            available: halveDouble.editable
            tooltipTitle: qsTr("Halve Loop")
            tooltip: qsTr("Halves the playing loop, or the size of the next one.")
            onPressedDown: loops.step(false)
        }
        DeckButton {
            objectName: "autoLoopButton" + loops.deck
            implicitWidth: 32
            text: loops.sizeText.length > 0 ? loops.sizeText : "-"
            lit: autoLoopState.state
            litColor: loops.deckColor
            available: autoLoop.editable
            tooltipTitle: qsTr("Auto Loop")
            tooltip: qsTr("Loops this many beats from here; while a loop plays, leaves it. New tracks start at the Decks preferences' loop size.")
            onPressedDown: autoLoop.setState(true)
            onReleased: autoLoop.setState(false)
        }
        DeckButton {
            objectName: "loopDoubleButton" + loops.deck
            implicitWidth: 22
            text: "×2"
            lit: pressed
            litColor: loops.deckColor
            available: halveDouble.editable
            tooltipTitle: qsTr("Double Loop")
            tooltip: qsTr("Doubles the playing loop, or the size of the next one.")
            onPressedDown: loops.step(true)
        }
        Item { width: 2; height: 1 }
        DeckButton {
            objectName: "loopBackButton" + loops.deck
            implicitWidth: 20
            text: "«"
            lit: pressed
            litColor: loops.deckColor
            available: shiftLeft.editable
            tooltipTitle: qsTr("Move Loop Back")
            tooltip: qsTr("Moves the loop back by its own length.")
            onPressedDown: shiftLeft.setState(true)
            onReleased: shiftLeft.setState(false)
        }
        DeckButton {
            objectName: "loopOnButton" + loops.deck
            implicitWidth: 20
            text: "»"
            lit: pressed
            litColor: loops.deckColor
            available: shiftRight.editable
            tooltipTitle: qsTr("Move Loop On")
            tooltip: qsTr("Moves the loop on by its own length.")
            onPressedDown: shiftRight.setState(true)
            onReleased: shiftRight.setState(false)
        }
    }
}
