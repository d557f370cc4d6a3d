import QtQuick 2.9
import QtTest 1.2
import "qrc:/Skins/KS05/Components/ControlPanel/Decks/TrackDeck"

// A deck's loop button pressed by the pointer: the press and the release
// reach its property; one that turns unavailable while held (a loop out
// whose own press leaves the loop) still ends its press with the release,
// and an unavailable one takes no new press.
Item {
    id: top
    width: 400
    height: 60

    Component { id: strip; Loops { deck: 1 } }

    TestCase {
        name: "DeckButtons"
        when: windowShown

        function test_aButtonThatTurnsUnavailableWhileHeldEndsItsPressWithTheRelease() {
            var loopOut = SkinState.trigger("/Engine/Deck1/Track/LoopOut")
            var loops = createTemporaryObject(strip, top)
            var button = findChild(loops, "loopOutButton1")
            verify(button !== null)
            compare(button.available, true)

            mousePress(button, button.width / 2, button.height / 2)
            compare(loopOut.translator.state, true, "pressed")
            loopOut.translator.editable = false
            compare(button.available, false)
            compare(loopOut.translator.state, true, "still held")
            mouseRelease(button, button.width / 2, button.height / 2)
            compare(loopOut.translator.state, false, "released")

            mousePress(button, button.width / 2, button.height / 2)
            compare(loopOut.translator.state, false, "no press while unavailable")
            mouseRelease(button, button.width / 2, button.height / 2)
            compare(loopOut.translator.state, false)
            verify(button.opacity < 1.0)
        }
    }
}
