import QtQuick 2.5
import "../../Items/Dialog"
import "../../../Common/Scripts/States.js" as States

// The drive being ejected: "Ejecting %1" while the ejection runs, what
// ejecting a busy drive would interrupt (the blocker bits), and the failure
// with its reason. Its "Ok" ends the ejection that gave up.
MessageBoxDialog {
    id: box

    readonly property string devices: "/Client/Librarian/DevicesController/"
    readonly property var inProgress: Vantor.getProperty(devices + "EjectionInProgress")
    readonly property var blockerProperty: Vantor.getProperty(devices + "EjectionBlocker")
    readonly property var failedProperty: Vantor.getProperty(devices + "EjectionFailed")
    readonly property var nameProperty: Vantor.getProperty(devices + "NameOfDeviceBeingEjected")
    readonly property var reasonProperty: Vantor.getProperty(devices + "EjectionFailureReason")
    readonly property bool ejecting: States.isOn(inProgress)
    readonly property bool failed: States.isOn(failedProperty)
    readonly property int blocker: blockerProperty && blockerProperty.translator ? blockerProperty.translator.unnormalized : 0
    readonly property string deviceName: nameProperty && nameProperty.translator ? nameProperty.translator.string : ""
    readonly property string reason: reasonProperty && reasonProperty.translator ? reasonProperty.translator.string : ""

    function consequences(bits) {
        var items = ""
        if (bits & 1)
            items += qsTr("<li>unload Tracks</li>")
        if (bits & 2)
            items += qsTr("<li>interrupt Jobs</li>")
        if (bits & 4)
            items += qsTr("<li>interrupt Analysis</li>")
        return items
    }
    function update() {
        if (failed) {
            message = qsTr("Ejecting %1 failed").arg(escaped(deviceName))
            subMessage = qsTr("Please ensure no other programs are using it")
                + (reason.length > 0 ? "<br>" + escaped(reason) : "")
            buttons = [qsTr("Ok")]
            defaultButton = qsTr("Ok")
        } else if (ejecting && consequences(blocker).length > 0) {
            message = qsTr("%1 is currently in use. Ejecting it will:").arg(escaped(deviceName))
            subMessage = "<ul>" + consequences(blocker) + "</ul>"
            buttons = [qsTr("Cancel"), qsTr("Eject anyway")]
            defaultButton = ""
        } else if (ejecting) {
            message = qsTr("Ejecting %1").arg(escaped(deviceName))
            subMessage = ""
            buttons = [qsTr("Cancel")]
            defaultButton = ""
        } else {
            if (opened)
                close("")
            return
        }
        if (!opened)
            open()
    }

    objectName: "deviceEjectDialog"
    onEjectingChanged: update()
    onFailedChanged: update()
    onBlockerChanged: update()
    onDeviceNameChanged: if (opened) update()
    onReasonChanged: if (opened) update()
    onClosed: {
        // The ejection that gave up waits to be ended.
        if (button === qsTr("Cancel") || button === qsTr("Ok"))
            States.fire(Vantor.getProperty(devices + "CancelEjection"))
        else if (button === qsTr("Eject anyway"))
            States.fire(Vantor.getProperty(devices + "ForceEjection"))
    }
}
