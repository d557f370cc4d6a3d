import QtQuick 2.5

// A message box whose reports wait in line: each `enqueue` adds one box,
// shown after those before it are closed. `answered` tells the box's owner
// which button closed a report, with the report's own data.
MessageBoxDialog {
    id: box

    property var queue: []
    property var current: null
    readonly property int pending: queue.length

    signal answered(string button, var payload)

    function enqueue(message, subMessage, buttons, payload) {
        var next = queue.slice()
        next.push({ message: message, subMessage: subMessage, buttons: buttons ? buttons : [qsTr("OK")], payload: payload })
        queue = next
        if (!opened)
            showNext()
    }
    function showNext() {
        if (queue.length === 0)
            return
        var rest = queue.slice()
        current = rest.shift()
        queue = rest
        message = current.message
        subMessage = current.subMessage
        buttons = current.buttons
        open()
    }

    onClosed: {
        var done = current
        current = null
        answered(button, done ? done.payload : undefined)
        showNext()
    }
}
