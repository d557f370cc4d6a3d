import QtQuick 2.5
import "../../Items/Dialog"

// The drive being ejected: "Ejecting %1" while the ejection runs, what
// ejecting a busy drive would interrupt (the blocker bits), and the failure.
MessageBoxDialog {
    id: box

    readonly property string devices: "/Client/Librarian/DevicesController/"
    readonly property var inProgress: Vantor.getProperty(devices + "EjectionInProgress")
    readonly property var blockerProperty: Vantor.getProperty(devices + "EjectionBlocker")
    readonly property var failedProperty: Vantor.getProperty(devices + "EjectionFailed")
    readonly property var nameProperty: Vantor.getProperty(devices + "NameOfDeviceBeingEjected")
    readonly property bool ejecting: isOn(inProgress)
    readonly property bool failed: isOn(failedProperty)
    readonly property int blocker: blockerProperty && blockerProperty.translator ? blockerProperty.translator.unnormalized : 0
    readonly property string deviceName: nameProperty && nameProperty.translator ? nameProperty.translator.string : ""

    function isOn(property) {
        return property && property.translator ? property.translator.state === true : false
    }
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
            message = qsTr("Ejecting %1 failed").arg(deviceName)
            subMessage = qsTr("Please ensure no other programs are using it")
            buttons = [qsTr("Ok")]
            defaultButton = qsTr("Ok")
        } else if (ejecting && consequences(blocker).length > 0) {
            message = qsTr("%1 is currently in use. Ejecting it will:").arg(deviceName)
            subMessage = "<ul>" + consequences(blocker) + "</ul>"
            buttons = [qsTr("Cancel"), qsTr("Eject anyway")]
            defaultButton = ""
        } else if (ejecting) {
            message = qsTr("Ejecting %1").arg(deviceName)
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
    function fire(name) {
        var property = Vantor.getProperty(devices + name)
        if (!property || !property.translator)
            return
        property.translator.state = true
        if (property.translatorType !== 1)
            property.translator.state = false
    }

    objectName: "deviceEjectDialog"
    onEjectingChanged: update()
    onFailedChanged: update()
    onBlockerChanged: update()
    onDeviceNameChanged: if (opened) update()
    onClosed: {
        if (button === qsTr("Cancel"))
            fire("CancelEjection")
        else if (button === qsTr("Eject anyway"))
            fire("ForceEjection")
    }
}
