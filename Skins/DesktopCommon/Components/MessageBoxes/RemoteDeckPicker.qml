import QtQuick 2.5
import "../../Items/Dialog"

// The deck picker of instant doubling and key sync: open while
// "/GUI/ShowRemoteDeckPicker" is on. It offers this program's other decks
// that hold a track (the playing ones first, marked); the choice goes back
// as the answer in "/Client/Librarian/DevicesController/RemoteDeckPickerInformation"
// ({"uuid": this program's network id, "deckIndex": the deck}), which the
// active deck takes before it closes the picker. "Cancel" or Escape closes
// it without an answer.
MessageBoxDialog {
    id: picker

    readonly property string base: "/Client/Librarian/DevicesController/"
    readonly property var showProperty: Vantor.getProperty("/GUI/ShowRemoteDeckPicker")
    readonly property bool shown: showProperty && showProperty.translator ? showProperty.translator.state === true : false
    readonly property var contextProperty: Vantor.getProperty(base + "RemoteDeckPickerContext")
    readonly property var answerProperty: Vantor.getProperty(base + "RemoteDeckPickerInformation")
    readonly property var deckCountProperty: Vantor.getProperty("/Engine/DeckCount")
    readonly property var activeDeckProperty: Vantor.getProperty("/GUI/Decks/Deck/ActiveDeck")
    // The offered decks: { deck, label } in the order of the buttons.
    property var choices: []

    function text(path) {
        var p = Vantor.getProperty(path)
        return p && p.translator && p.translator.string !== undefined ? String(p.translator.string) : ""
    }
    function isOn(path) {
        var p = Vantor.getProperty(path)
        return p && p.translator ? p.translator.state === true : false
    }
    function deckChoices() {
        var count = deckCountProperty && deckCountProperty.translator ? Math.round(deckCountProperty.translator.unnormalized) : 2
        var active = activeDeckProperty && activeDeckProperty.translator ? String(activeDeckProperty.translator.string) : ""
        var playing = [], loaded = []
        for (var d = 1; d <= Math.max(count, 2); ++d) {
            var deck = "/Engine/Deck" + d + "/"
            if (String(d) === active || !isOn(deck + "Track/SongLoaded"))
                continue
            var title = text(deck + "Track/SongName")
            var artist = text(deck + "Track/ArtistName")
            var label = qsTr("Deck %1: %2").arg(d).arg(artist.length > 0 ? title + " – " + artist : title)
            if (isOn(deck + "PlayState"))
                playing.push({ deck: d, label: label + " " + qsTr("(playing)") })
            else
                loaded.push({ deck: d, label: label })
        }
        return playing.concat(loaded)
    }
    function show() {
        choices = deckChoices()
        var keySync = contextProperty && contextProperty.translator && Math.round(contextProperty.translator.unnormalized) === 2
        message = keySync ? qsTr("Match the key of which deck?") : qsTr("Double which deck?")
        subMessage = choices.length > 0 ? qsTr("Choose the deck whose track to take.")
                                        : qsTr("No other deck holds a track.")
        var labels = []
        for (var i = 0; i < choices.length; ++i)
            labels.push(choices[i].label)
        labels.push(qsTr("Cancel"))
        buttons = labels
        open()
    }
    function answer(deck) {
        var id = text("/Network/NetworkId")
        if (answerProperty && answerProperty.translator)
            answerProperty.translator.string = JSON.stringify({ uuid: id, deckIndex: deck })
    }

    objectName: "remoteDeckPicker"
    defaultButton: ""

    onShownChanged: {
        if (shown)
            show()
        else if (opened)
            close("")
    }
    onClosed: {
        for (var i = 0; i < choices.length; ++i)
            if (choices[i].label === button) {
                answer(choices[i].deck)
                // Still asked for (an answer the decks did not take): asked again.
                Qt.callLater(function() { if (picker.shown && !picker.opened) picker.show() })
                return
            }
        // No deck chosen: the picker is put away.
        if (shown && showProperty.translator)
            showProperty.translator.state = false
    }
}
