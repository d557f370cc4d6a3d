import QtQuick 2.5

// How keys are written everywhere (the track list, the decks, the filter
// boxes): each choice shows A minor in that notation.
SegmentedEntry {
    readonly property var examples: ({ "Standard": "Am", "Sharps": "Am", "Flats": "Am", "Open Key": "1m",
                                       "Camelot": "8A" })
    path: "/Client/Preferences/Profile/Application/KeyDisplayMode"
    controlWidth: 470
    displayText: function(text) {
        return examples[text] !== undefined ? text + " (" + examples[text] + ")" : text
    }
}
