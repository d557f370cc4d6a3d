import QtQuick 2.5
import "../../Items/Dialog"
import "../../../Common/Scripts/States.js" as States

// A newer version of the program (or the firmware) is available.
MessageBoxDialog {
    id: box

    readonly property var updateAvailable: Vantor.getProperty("/GUI/AutoUpdate/UpdateAvailable")
    readonly property var firmwareAvailable: Vantor.getProperty("/GUI/ShowFirmwareUpdateAvailable")
    readonly property bool available: States.isOn(updateAvailable) || States.isOn(firmwareAvailable)

    objectName: "updateAvailableMessageBox"
    message: qsTr("Would you like to update?")
    subMessage: qsTr("A newer version of %1 is available.").arg(Qt.application.displayName)
    buttons: [qsTr("YES"), qsTr("LATER"), qsTr("IGNORE VERSION")]
    onAvailableChanged: if (available && !opened) open()
    Component.onCompleted: if (available) open()
    onClosed: {
        if (button === qsTr("YES"))
            States.fire(Vantor.getProperty("/GUI/AutoUpdate/DownloadUpdate"))
        else if (button === qsTr("IGNORE VERSION"))
            States.fire(Vantor.getProperty("/GUI/AutoUpdate/SkipUpdate"))
        if (States.isOn(firmwareAvailable))
            firmwareAvailable.translator.state = false
    }
}
