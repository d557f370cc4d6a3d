import QtQuick 2.0
import "Decks"
import "Toolbar"
import "About"

// The desktop skin's appearance objects, one per area.
QtObject {
    property ADecks decks: ADecks {}
    property ADeckInfo deckInfo: ADeckInfo {}
    property AToolbar toolbar: AToolbar {}
    property AAbout about: AAbout {}
}
