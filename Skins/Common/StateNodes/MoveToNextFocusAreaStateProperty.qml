import QtQuick 2.0
import StateMap 1.0

// An action trigger under the control-focus node; `fired` once per trigger.
StateProperty {
    id: action

    signal fired()

    name: "MoveToNextFocusArea"
    translatorType: 3

    property bool on: translator ? translator.state : false
    onOnChanged: if (on) fired()
}
