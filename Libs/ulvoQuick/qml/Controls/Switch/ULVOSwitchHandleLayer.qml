import QtQuick 2.15

// The switch's handle, one section wide, at the current section.
Item {
    id: layerRoot

    property var content: null
    readonly property Item sw: parent
    readonly property int sections: sw ? Math.max(1, sw.sections) : 1
    readonly property int shownSection: sw ? (sw.inverse ? sections - 1 - sw.currentSection : sw.currentSection) : 0

    width: sw ? sw.width / sections : 0
    height: sw ? sw.height : 0
    x: shownSection * width
    Behavior on x { NumberAnimation { duration: 75; easing.type: Easing.InQuad; alwaysRunToEnd: true } }

    Loader {
        sourceComponent: layerRoot.content
        anchors.verticalCenter: parent.verticalCenter
        x: layerRoot.shownSection === 0 ? (layerRoot.sw ? layerRoot.sw.handleOffset : 0)
         : layerRoot.shownSection === layerRoot.sections - 1 ? layerRoot.width - width - (layerRoot.sw ? layerRoot.sw.handleOffset : 0)
         : (layerRoot.width - width) / 2
    }
}
