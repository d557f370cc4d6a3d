import QtQuick 2.9

// One keyboard shortcut: its "text", "tooltip" and key sequence(s), acting
// on the state property at `path`. What a press does follows the property's
// type: a two-state property toggles, an action fires once, a string list
// steps to its next entry (`direction` -1: the previous one) or takes
// `setValue`, a number steps by `stepSize` or returns to its default
// (`toDefault`). Disabled with its parent (the shortcuts are while a dialog
// is open).
Item {
    id: shortCut

    property string text
    property string tooltip
    property var shortcut: ""
    property string path
    property var setValue: undefined
    property int direction: 1
    property bool toDefault: false
    property real stepSize: 0.1
    readonly property var target: path.length > 0 ? Vantor.getProperty(path) : null
    readonly property var sequences: Array.isArray(shortcut) ? shortcut
                                                             : (shortcut !== "" && shortcut !== undefined ? [shortcut] : [])
    property int activations: 0

    signal activated()

    visible: false

    function act() {
        activations += 1
        activated()
        var translator = target ? target.translator : null
        if (!translator)
            return
        switch (target.translatorType) {
        case 1:
            translator.state = !translator.state
            break
        case 2:
        case 3:
            translator.state = true
            translator.state = false
            break
        case 4:
            if (setValue !== undefined) {
                translator.string = setValue
            } else if (toDefault) {
                translator.setValueToDefault()
            } else if (translator.numEntries > 0) {
                var count = translator.numEntries
                translator.index = ((translator.index < 0 ? 0 : translator.index) + direction + count) % count
            }
            break
        case 8:
            // A text: the shortcut only names it (the search field takes the focus).
            break
        default:
            if (toDefault)
                translator.setValueToDefault()
            else if (direction > 0)
                translator.incValue(stepSize, 1.0, 0.0, false, false)
            else
                translator.decValue(stepSize, 0.0, 1.0, false, false)
        }
    }

    Shortcut {
        sequences: shortCut.sequences
        enabled: shortCut.enabled && shortCut.sequences.length > 0
        context: Qt.ApplicationShortcut
        autoRepeat: false
        onActivated: shortCut.act()
    }
}
