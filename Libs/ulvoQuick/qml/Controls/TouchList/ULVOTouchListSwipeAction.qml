import QtQuick 2.15

// The visible swipe action behind a touch list row: its button beside the
// row, a hint while a release would commit, and a confirmation over the row
// after the commit. The row creates it and drives its swiping states.
Rectangle {
    id: action
    objectName: "ULVOTouchListSwipeAction"

    property bool valid: true
    property string invalidHint: ""
    property string text
    property color textColor: "white"
    property font textFont
    property string doneText
    property var preCommitFunc: null
    property string commitHint: "Release to accept"
    property font commitHintFont: textFont
    property color commitHintColor: "white"
    property real commitDistance: buttonWidth + 100
    property real buttonWidth: 200
    readonly property bool buttonPressed: buttonArea.pressed
    property int transitionDurations: 250
    property int doneTextDuration: 700
    readonly property bool busy: commitTransition.running || fadeTransition.running || swipeBackTransition.running
        || showButtonTransition.running
    property bool isLeftAction
    readonly property real xMultiplier: isLeftAction ? 1 : -1

    signal commit()
    signal commitAnimated()

    property bool _commitAnimationRunning: false
    property bool _animationsOff: false
    readonly property int _duration: _animationsOff ? 0 : transitionDurations
    property bool _commitMessageForced: false

    on_CommitAnimationRunningChanged: if (!_commitAnimationRunning) commitAnimated()

    x: width * xMultiplier
    width: parent ? parent.width : 0
    height: parent ? parent.height : 0
    z: parent ? parent.z + 10 : 10
    visible: false
    state: SwipeActionStateInactive

    function preCommit() {
        if (!preCommitFunc)
            return
        // The answer may come at once, while the state is still being applied.
        preCommitFunc(function(success) {
            Qt.callLater(success ? action._setCommitted : action.abort)
        })
    }

    function abort() {
        if (parent && parent.x !== 0 && state === SwipeActionStateInactive)
            state = SwipeActionStateActive
        if (parent)
            parent.x = 0
        state = SwipeActionStateInactive
    }

    function _setCommitted() { state = SwipeActionStateCommitted }
    function _setInactive() { state = SwipeActionStateInactive }

    function prepareForActivation() {
        doneLabel.opacity = 0
        confirmation.visible = false
        confirmation.opacity = 1
        buttonLabel.opacity = 1
        action.visible = false
        action.opacity = 1
        state = SwipeActionStateInactive
    }

    function forceCommitMessage(animate) {
        _commitMessageForced = true
        if (!animate)
            _animationsOff = true
        state = SwipeActionStateActive
        state = SwipeActionStateCommitted
        _animationsOff = false
        _commitMessageForced = false
    }

    onEnabledChanged: {
        if (enabled)
            return
        if (visible)
            state = SwipeActionStateInactive
        else
            prepareForActivation()
    }
    // Leaving the inactive state uncovers the action.
    onStateChanged: if (state !== SwipeActionStateInactive) visible = true
    onValidChanged: if (state === SwipeActionStateShowsButton) state = SwipeActionStateInactive

    Text {
        id: hint
        anchors.fill: parent
        anchors.leftMargin: action.valid ? (action.isLeftAction ? action.buttonWidth : 0) : 30
        anchors.rightMargin: action.valid ? (action.isLeftAction ? 0 : action.buttonWidth) : 30
        horizontalAlignment: action.isLeftAction ? Text.AlignLeft : Text.AlignRight
        verticalAlignment: Text.AlignVCenter
        text: action.valid ? action.commitHint : action.invalidHint
        font: action.commitHintFont
        color: action.commitHintColor
        visible: opacity > 0
        opacity: action.state === SwipeActionStateReadyToCommit || !action.valid ? 1 : 0
        Behavior on opacity { NumberAnimation { duration: action._duration } }
    }

    Text {
        id: buttonLabel
        x: action.isLeftAction ? 0 : action.width - width
        width: action.buttonWidth
        height: action.height
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        text: action.text
        font: action.textFont
        color: action.textColor
        visible: action.valid

        MouseArea {
            id: buttonArea
            anchors.fill: parent
            enabled: action.state === SwipeActionStateShowsButton
            onClicked: action.state = SwipeActionStatePreCommit
        }
    }

    Rectangle {
        id: confirmation
        x: -action.x
        width: action.width
        height: action.height
        color: action.color
        visible: false

        Text {
            id: doneLabel
            anchors.centerIn: parent
            text: action.doneText
            font: action.textFont
            color: action.textColor
            opacity: 0
        }
    }

    states: [
        State { name: SwipeActionStateInactive; StateChangeScript { name: "reset"; script: action.prepareForActivation() } },
        State { name: SwipeActionStateActive },
        State { name: SwipeActionStateShowsButton },
        State { name: SwipeActionStateReadyToCommit },
        State { name: SwipeActionStatePreCommit; StateChangeScript { script: action.preCommit() } },
        State {
            name: SwipeActionStateCommitted
            StateChangeScript { script: if (!action._commitMessageForced) action.commit() }
        }
    ]

    transitions: [
        Transition {
            id: commitTransition
            to: SwipeActionStateCommitted
            SequentialAnimation {
                PropertyAction { target: action; property: "_commitAnimationRunning"; value: true }
                PropertyAction { target: action; property: "visible"; value: true }
                ParallelAnimation {
                    NumberAnimation { target: buttonLabel; property: "opacity"; to: 0; duration: action._duration }
                    NumberAnimation {
                        target: action.parent; property: "x"; to: action.width * -action.xMultiplier
                        duration: action._duration; easing.type: Easing.InOutQuart
                    }
                }
                PropertyAction { target: confirmation; property: "visible"; value: true }
                PropertyAction { target: action.parent; property: "x"; value: 0 }
                NumberAnimation { target: doneLabel; property: "opacity"; to: 1; duration: action._duration }
                PauseAnimation { duration: action.doneTextDuration }
                ScriptAction { script: Qt.callLater(action._setInactive) }
            }
        },
        Transition {
            id: fadeTransition
            from: SwipeActionStateCommitted; to: SwipeActionStateInactive
            SequentialAnimation {
                NumberAnimation { target: confirmation; property: "opacity"; to: 0; duration: action._duration }
                ScriptAction { scriptName: "reset" }
                PropertyAction { target: action; property: "_commitAnimationRunning"; value: false }
            }
        },
        Transition {
            id: swipeBackTransition
            from: [SwipeActionStateActive, SwipeActionStateShowsButton, SwipeActionStateReadyToCommit].join(",")
            to: SwipeActionStateInactive
            SequentialAnimation {
                NumberAnimation {
                    target: action.parent; property: "x"; to: 0; duration: action._duration; easing.type: Easing.OutQuart
                }
                ScriptAction { scriptName: "reset" }
            }
        },
        Transition {
            id: showButtonTransition
            from: SwipeActionStateActive; to: SwipeActionStateShowsButton
            NumberAnimation {
                target: action.parent; property: "x"; to: action.buttonWidth * -action.xMultiplier
                duration: action._duration; easing.type: Easing.OutQuart
            }
        },
        Transition {
            id: preCommitTransition
            to: SwipeActionStatePreCommit
            ScriptAction { script: if (!action.preCommitFunc) Qt.callLater(action._setCommitted) }
        }
    ]
}
