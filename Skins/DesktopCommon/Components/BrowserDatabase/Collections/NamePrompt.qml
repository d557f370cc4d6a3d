import QtQuick 2.5
import QtQuick.Controls 2.5 as T
import "../../../Scheme"
import "../../../Items/Buttons"
import "../../../Items/Primitives"
import "../../../Items/TextInputs"

// A small box that asks for a list's name: Return or "OK" takes it, Escape
// or "Cancel" drops it. `valid(text)` may refuse a name (the OK button
// stays off, the field turns red).
T.Popup {
    id: prompt

    property string title
    property var valid: function(text) { return text.trim().length > 0 }
    property var acceptHandler: null
    readonly property bool acceptable: valid(field.text)

    function ask(heading, initial, accept) {
        title = heading
        field.text = initial
        acceptHandler = accept
        open()
        field.input.forceActiveFocus()
        field.input.selectAll()
    }
    function accept() {
        if (!acceptable)
            return
        var accepted = acceptHandler
        var text = field.text.trim()
        close()
        if (accepted)
            accepted(text)
    }

    modal: true
    focus: true
    closePolicy: T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutside
    padding: 12
    width: 300
    background: Rectangle {
        color: AItems.menuBackground
        border.color: AItems.border
        radius: AItems.radius
    }
    contentItem: Column {
        spacing: 10
        Label {
            width: parent.width
            text: prompt.title
            font.bold: true
        }
        TextField {
            id: field
            width: parent.width
            onAccepted: prompt.accept()
            onEscaped: prompt.close()
            Rectangle {
                anchors.fill: parent
                color: "transparent"
                radius: AItems.radius
                border.color: AItems.error
                visible: field.text.length > 0 && !prompt.acceptable
            }
        }
        Row {
            anchors.right: parent.right
            spacing: 8
            Button {
                text: qsTr("Cancel")
                tooltip: qsTr("Leaves the name as it was.")
                shortcut: "Esc"
                onClicked: prompt.close()
            }
            Button {
                text: qsTr("OK")
                checked: true
                enabled: prompt.acceptable
                tooltip: qsTr("Takes the name.")
                shortcut: "Return"
                onClicked: prompt.accept()
            }
        }
    }
}
