import QtQuick 2.5

// Two faces on one card (`front`, `back`): `flipped` turns it over about its
// vertical axis (or its horizontal one with `vertical`), animated, and only
// the face in view takes the pointer and the keys. `turned` tells when a
// turn has ended.
Flipable {
    id: card

    property bool flipped: false
    property bool vertical: false
    property int duration: 250
    readonly property bool turning: turn.running
    // The face in view once a turn ends.
    readonly property bool backShown: flipped

    signal turned(bool toBack)

    function flip() { flipped = !flipped }

    onFrontChanged: if (front) front.enabled = Qt.binding(function() { return !card.flipped })
    onBackChanged: if (back) back.enabled = Qt.binding(function() { return card.flipped })

    transform: Rotation {
        id: rotation
        origin.x: card.width / 2
        origin.y: card.height / 2
        axis.x: card.vertical ? 1 : 0
        axis.y: card.vertical ? 0 : 1
        axis.z: 0
        angle: card.flipped ? 180 : 0
        Behavior on angle {
            NumberAnimation {
                id: turn
                duration: card.duration
                easing.type: Easing.InOutQuad
                onRunningChanged: if (!running) card.turned(card.flipped)
            }
        }
    }
}
