import QtQuick 2.5
import QtQuick.Window 2.2
import "../../Scheme"

// The shared message box: a title ("message"), a text ("subMessage") and a
// row of buttons (with `extraContent` between them, a box's own items)
// over a pane that takes every click below it. `closed`
// names the button used, or an empty text for Escape. Return uses the
// default button when there is one. The texts are styled text: outside
// values (drive names, file names, job texts) go through `escaped` first.
// The box takes the keyboard focus while open and hands it back on close.
FocusScope {
    id: dialog

    property string message
    property string subMessage
    property var buttons: [qsTr("OK")]
    property string defaultButton: ""
    property bool opened: false
    property string lastButton: ""
    // Items of a box's own between its text and its buttons (a choice).
    property alias extraContent: extra.data
    // Who had the keyboard focus before the box opened.
    property Item focusBefore: null

    signal closed(string button)

    anchors.fill: parent
    visible: opened
    z: 100
    // The window below shows no tooltips through the box.
    readonly property bool coversTooltips: true

    // `text` shown as it stands inside styled text.
    function escaped(text) {
        return String(text === undefined || text === null ? "" : text)
            .replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;")
    }
    // Whether `item` is the box or lies inside it.
    function holds(item) {
        for (var p = item; p; p = p.parent) {
            if (p === dialog)
                return true
        }
        return false
    }
    function open() {
        if (!opened) {
            var current = Window.activeFocusItem
            focusBefore = current && current !== Window.contentItem && !holds(current) ? current : null
        }
        opened = true
        forceActiveFocus()
    }
    // The focus goes back where it was, or else to the window's top item.
    function giveFocusBack() {
        if (!holds(Window.activeFocusItem))
            return
        var target = focusBefore && focusBefore.visible ? focusBefore : null
        if (!target) {
            for (var p = dialog; p && p !== Window.contentItem; p = p.parent)
                target = p
        }
        focusBefore = null
        if (target && target !== dialog)
            target.forceActiveFocus()
        else
            focus = false
    }
    function close(button) {
        if (!opened)
            return
        opened = false
        lastButton = button
        giveFocusBack()
        closed(button)
    }
    function buttonNamed(text) {
        for (var i = 0; i < buttonRow.children.length; ++i) {
            if (buttonRow.children[i].text === text)
                return buttonRow.children[i]
        }
        return null
    }

    Keys.onReturnPressed: if (defaultButton.length > 0) close(defaultButton)
    Keys.onEnterPressed: if (defaultButton.length > 0) close(defaultButton)
    Keys.onEscapePressed: close("")

    ADefault { id: look }

    MouseArea {
        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: Qt.AllButtons
        onWheel: wheel.accepted = true
    }

    Rectangle {
        id: pane
        objectName: "messagePane"
        anchors.centerIn: parent
        // Wide enough for a row of long answers.
        width: Math.min(parent.width - 40, Math.max(460, buttonRow.implicitWidth + 40))
        height: content.height + 40
        color: look.dialogBackground
        border.color: look.dialogBorder
        radius: 2

        Column {
            id: content
            anchors.centerIn: parent
            width: parent.width - 40
            spacing: 12

            Text {
                objectName: "message"
                width: parent.width
                text: dialog.message
                textFormat: Text.StyledText
                wrapMode: Text.Wrap
                font.family: look.fontFamily
                font.pixelSize: 16
                color: look.dialogText
            }
            Text {
                objectName: "subMessage"
                width: parent.width
                visible: text.length > 0
                text: dialog.subMessage
                textFormat: Text.StyledText
                wrapMode: Text.Wrap
                font.family: look.fontFamily
                font.pixelSize: look.fontSize
                color: look.dialogSubText
            }
            Column {
                id: extra
                width: parent.width
                spacing: 4
                visible: children.length > 0
            }
            Row {
                id: buttonRow
                anchors.right: parent.right
                spacing: 8
                Repeater {
                    model: dialog.buttons
                    Rectangle {
                        readonly property string text: modelData
                        objectName: "button " + modelData
                        width: Math.max(70, label.implicitWidth + 20)
                        height: 26
                        radius: 2
                        color: modelData === dialog.defaultButton ? look.highlight : "transparent"
                        border.color: look.dialogText
                        Text {
                            id: label
                            anchors.centerIn: parent
                            text: modelData
                            font.family: look.fontFamily
                            font.pixelSize: look.fontSize
                            color: modelData === dialog.defaultButton ? look.inactive : look.dialogText
                        }
                        MouseArea {
                            anchors.fill: parent
                            onClicked: dialog.close(modelData)
                        }
                    }
                }
            }
        }
    }
}
