import QtQuick 2.0
import "../../../../../Scheme/Decks"

// One line of track information.
Text {
    ADeckInfo { id: look }

    textFormat: Text.PlainText
    elide: Text.ElideRight
    color: look.text
    font.pixelSize: look.titleSize
}
