import QtQuick 2.5
import "../../Items/Dialog"

// A newer version of the program (or the firmware) is available.
MessageBoxDialog {
    id: box

    readonly property var updateAvailable: Vantor.getProperty("/GUI/AutoUpdate/UpdateAvailable")
    readonly property var firmwareAvailable: Vantor.getProperty("/GUI/ShowFirmwareUpdateAvailable")
    readonly property bool available: isOn(updateAvailable) || isOn(firmwareAvailable)

    function isOn(property) {
        return property && property.translator ? property.translator.state === true : false
    }
    function fire(path) {
        var property = Vantor.getProperty(path)
        if (!property || !property.translator)
            return
        property.translator.state = true
        if (property.translatorType !== 1)
            property.translator.state = false
    }

    objectName: "updateAvailableMessageBox"
    message: qsTr("Would you like to update?")
    subMessage: qsTr("A newer version of %1 is available.").arg(Qt.application.displayName)
    buttons: [qsTr("YES"), qsTr("LATER"), qsTr("IGNORE VERSION")]
    onAvailableChanged: if (available && !opened) open()
    Component.onCompleted: if (available) open()
    onClosed: {
        if (button === qsTr("YES"))
            fire("/GUI/AutoUpdate/DownloadUpdate")
        else if (button === qsTr("IGNORE VERSION"))
            fire("/GUI/AutoUpdate/SkipUpdate")
        if (isOn(firmwareAvailable))
            firmwareAvailable.translator.state = false
    }
}
