import QtQuick 2.15

// Pulses an item after a short delay and emits `action()` after a longer one.
Item {
    id: delayed

    property Item animationItem: null
    readonly property bool running: actionTimer.running || animationTimer.running || pulse.running
    property int actionDelay: 800
    property int animationDelay: 400
    property string animationProperty: "opacity"
    property real highValue: 1
    property real lowValue: 0.5
    property int fadeDuration: 200

    signal action()

    function start() {
        if (!enabled) return
        actionTimer.start()
        animationTimer.start()
    }
    function restart() {
        stop()
        start()
    }
    function stop() {
        actionTimer.stop()
        animationTimer.stop()
        pulse.stop()
        if (animationItem)
            animationItem[animationProperty] = highValue
    }
    onEnabledChanged: if (!enabled) stop()
    Component.onDestruction: { actionTimer.stop(); animationTimer.stop(); pulse.stop() }

    Timer { id: animationTimer; interval: delayed.animationDelay; onTriggered: if (delayed.animationItem) pulse.start() }
    Timer {
        id: actionTimer
        interval: delayed.actionDelay
        onTriggered: {
            pulse.stop()
            animationTimer.stop()
            if (delayed.animationItem)
                delayed.animationItem[delayed.animationProperty] = delayed.highValue
            delayed.action()
        }
    }
    SequentialAnimation {
        id: pulse
        loops: Animation.Infinite
        NumberAnimation { target: delayed.animationItem; property: delayed.animationProperty; to: delayed.lowValue; duration: delayed.fadeDuration / 2 }
        NumberAnimation { target: delayed.animationItem; property: delayed.animationProperty; to: delayed.highValue; duration: delayed.fadeDuration / 2 }
    }
}
