import QtQuick 2.5
import "../../Scheme"
import "../Primitives"
import "../Tooltip"

// A one-line text field in a frame, with a grey hint while it is empty.
// Bound to a text property (`prop`) it shows the stored text and stores an
// edit on Return or when the focus leaves; Escape restores the stored text.
// Without a property `text` is the field's own.
FocusScope {
    id: field

    property var prop: null
    readonly property var translator: prop ? prop.translator : null
    property alias text: input.text
    property string placeholder
    property string tooltipTitle
    property string tooltip
    property alias input: input
    property alias validator: input.validator
    property int leftPadding: 6
    property int rightPadding: 6

    signal accepted()
    signal escaped()
    // Down was pressed in the field (a list below may take the keys).
    signal downPressed()
    signal focusGained()

    implicitWidth: 200
    implicitHeight: AItems.controlHeight
    enabled: translator ? translator.editable !== false : true

    function store() {
        if (translator && translator.string !== input.text)
            translator.string = input.text
    }
    function restore() {
        if (translator)
            input.text = translator.string !== undefined ? translator.string : ""
    }

    Component.onCompleted: restore()
    Connections {
        target: field.translator
        ignoreUnknownSignals: true
        function onStringChanged() { if (!input.activeFocus) field.restore() }
    }

    Rectangle {
        anchors.fill: parent
        radius: AItems.radius
        color: AItems.field
        border.color: input.activeFocus ? AItems.focus : AItems.border
    }
    TextInput {
        id: input
        anchors.fill: parent
        anchors.leftMargin: field.leftPadding
        anchors.rightMargin: field.rightPadding
        verticalAlignment: TextInput.AlignVCenter
        focus: true
        clip: true
        selectByMouse: true
        color: AItems.text
        selectionColor: AItems.accent
        selectedTextColor: AItems.textOnAccent
        font.family: AItems.fontFamily
        font.pixelSize: AItems.fontSize
        onAccepted: {
            field.store()
            field.accepted()
        }
        onActiveFocusChanged: {
            if (activeFocus)
                field.focusGained()
            else
                field.store()
        }
        Keys.onDownPressed: field.downPressed()
        Keys.onEscapePressed: {
            field.restore()
            field.escaped()
        }
    }
    Label {
        anchors.fill: input
        visible: input.text.length === 0 && !input.inputMethodComposing
        text: field.placeholder
        color: AItems.textDim
    }
    Tooltip {
        title: field.tooltipTitle
        text: field.tooltip
    }
}
