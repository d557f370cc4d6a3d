import QtQuick 2.15
import ulvoQuick 1.0

// A text field bound to a property's string: Enter stores, Escape restores.
TextInput {
    id: field

    property QtObject prop: null
    readonly property QtObject translator: prop ? prop.translator : null
    readonly property string storedText: translator && translator.string !== undefined ? translator.string : ""
    property bool gainFocusOnDoubleClick: false
    property bool selectAllOnActiveFocus: false
    property bool allowEmptyString: true
    property bool stepwiseAlterationByInteraction: false
    property bool updateImmediately: false
    property bool autoAcceptKeyEvents: true
    property bool editable: true

    signal rejected()
    signal clicked(variant mouse)

    selectByMouse: true
    readOnly: !editable
    enabled: translator ? translator.editable !== false : true
    text: storedText
    Keys.priority: Keys.AfterItem

    function store() {
        if (!translator) return false
        if (text.length === 0 && !allowEmptyString) {
            text = storedText
            return false
        }
        if (translator.string !== text)
            translator.string = text
        return true
    }
    function restore() { text = storedText }

    onActiveFocusChanged: {
        if (activeFocus) {
            restore()
            if (selectAllOnActiveFocus) selectAll()
        } else {
            store()
            text = Qt.binding(function() { return field.storedText })
        }
    }
    onTextEdited: if (updateImmediately) store()
    Keys.onPressed: {
        if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
            store()
            focus = false
            event.accepted = true
        } else if (event.key === Qt.Key_Escape) {
            restore()
            focus = false
            rejected()
            event.accepted = true
        } else if (autoAcceptKeyEvents)
            event.accepted = true
    }
    Keys.onReleased: if (autoAcceptKeyEvents) event.accepted = true

    ULVOMouseArea {
        anchors.fill: parent
        enabled: field.gainFocusOnDoubleClick && (!field.activeFocus || !field.editable)
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        dragAxis: ULVOMouseArea.YAxis
        hideCursor: field.stepwiseAlterationByInteraction ? ULVOMouseArea.OnMoved : ULVOMouseArea.None
        preventStealing: field.stepwiseAlterationByInteraction
        onDoubleClicked: { field.forceActiveFocus(); field.selectAll() }
        onClicked: field.clicked(mouse)
        onWheel: if (field.stepwiseAlterationByInteraction && field.translator && wheel.angleDelta.y !== 0)
            field.translator.unnormalized = field.translator.unnormalized + (wheel.angleDelta.y > 0 ? 1 : -1)
        onMoved: if (field.stepwiseAlterationByInteraction && field.translator)
            field.translator.unnormalized = field.translator.unnormalized + (mouse.delta > 0 ? -1 : 1)
    }
}
