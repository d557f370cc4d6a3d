import QtQuick 2.15

// A layer of a button: loads its content and hears the button's state and flash state.
Loader {
    id: layerRoot

    property var content: null
    property bool mirrorContent: false
    property string currentButtonState: ""
    property bool handleFlashState: true
    readonly property Item button: parent

    anchors.fill: parent
    sourceComponent: content

    function setState(newState) { currentButtonState = newState }
    function setFlashState(newFlashState) { }

    function onButtonFlashState(newFlashState) {
        if (handleFlashState)
            setFlashState(newFlashState)
    }
    function askState() {
        if (button && button.setButtonState)
            button.setButtonState(button.containsMouse === true)
    }
    onLoaded: {
        if (mirrorContent && item && item.mirror !== undefined)
            item.mirror = true
        if (connectedButton)
            askState()
    }
    // Direct connections (cheaper than a Connections object per layer), made
    // on completion, when the first item is already loaded.
    property Item connectedButton: null
    function stateSink(newState) { layerRoot.setState(newState) }
    function flashSink(newFlashState) { layerRoot.onButtonFlashState(newFlashState) }
    Component.onCompleted: {
        if (button && button.buttonStateChanged) {
            connectedButton = button
            button.buttonStateChanged.connect(stateSink)
            button.buttonFlashStateChanged.connect(flashSink)
        }
        askState()
    }
    Component.onDestruction: {
        if (connectedButton) {
            connectedButton.buttonStateChanged.disconnect(stateSink)
            connectedButton.buttonFlashStateChanged.disconnect(flashSink)
        }
    }
}
