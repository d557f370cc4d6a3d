import QtQuick 2.15

// A switch over the entries of a list property: the section under the mouse is selected.
MouseArea {
    id: sw

    property QtObject prop: null
    readonly property QtObject translator: prop ? prop.translator : null
    property real handleOffset: 2
    readonly property int sections: translator && translator.numEntries !== undefined ? translator.numEntries : 1
    property int currentSection: 0
    property bool inverse: false
    property bool updateImmediately: true
    property bool internalUpdate: false

    enabled: sections > 1

    function syncFromTranslator() {
        if (!translator) return
        internalUpdate = true
        currentSection = translator.index
        internalUpdate = false
    }
    function writeIndex() {
        if (translator && translator.index !== currentSection)
            translator.index = currentSection
    }
    function sectionAt(x) {
        var s = Math.floor(x / width * sections)
        s = Math.max(0, Math.min(sections - 1, s))
        return inverse ? sections - 1 - s : s
    }
    Connections {
        target: sw.translator
        ignoreUnknownSignals: true
        function onValueChanged() { sw.syncFromTranslator() }
    }
    onTranslatorChanged: syncFromTranslator()
    onCurrentSectionChanged: if (!internalUpdate && updateImmediately) writeIndex()
    onPositionChanged: if (pressed) currentSection = sectionAt(mouse.x)
    onPressed: currentSection = sectionAt(mouse.x)
    onClicked: currentSection = sectionAt(mouse.x)
    onReleased: if (!updateImmediately) writeIndex()
    Component.onCompleted: syncFromTranslator()
}
