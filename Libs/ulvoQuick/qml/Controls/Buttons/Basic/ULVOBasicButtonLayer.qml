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

    Connections {
        target: layerRoot.button
        ignoreUnknownSignals: true
        function onButtonStateChanged(newState, handleContentOpacity) { layerRoot.setState(newState) }
        function onButtonFlashStateChanged(newFlashState) { if (layerRoot.handleFlashState) layerRoot.setFlashState(newFlashState) }
    }
    onLoaded: {
        if (mirrorContent && item && item.mirror !== undefined)
            item.mirror = true
        askState()
    }
    function askState() {
        if (button && button.setButtonState)
            button.setButtonState(button.containsMouse === true)
    }
    Component.onCompleted: askState()
}
