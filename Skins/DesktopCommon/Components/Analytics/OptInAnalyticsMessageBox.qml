import QtQuick 2.5
import "../../Items/Dialog"

// Asks, when the skin is complete, "/Client/Analytics/OptIn" is on and a
// tracking identifier is stored, whether usage statistics may be collected. "YES" switches
// "/Client/Analytics/Enabled" on, any other answer off; either way OptIn
// goes off.
MessageBoxDialog {
    id: box

    readonly property var optInProperty: Vantor.getProperty("/Client/Analytics/OptIn")
    readonly property var enabledProperty: Vantor.getProperty("/Client/Analytics/Enabled")
    readonly property var tokenProperty: Vantor.getProperty("/Client/Analytics/Token")
    // Without a tracking identifier nothing can be sent: there is nothing to agree to.
    readonly property bool hasToken: tokenProperty && tokenProperty.translator && tokenProperty.translator.string
                                     ? tokenProperty.translator.string.length > 0 : false

    function accept() { close(qsTr("YES")) }
    function reject() { close(qsTr("NO")) }

    objectName: "optInAnalyticsMessageBox"
    message: qsTr("Allow %1 to collect anonymous usage statistics?").arg(Qt.application.displayName)
    subMessage: qsTr("This will help us make improvements to Solvane.")
    buttons: [qsTr("YES"), qsTr("NO")]

    onClosed: {
        if (enabledProperty && enabledProperty.translator)
            enabledProperty.translator.state = (button === qsTr("YES"))
        if (optInProperty && optInProperty.translator)
            optInProperty.translator.state = false
    }

    Component.onCompleted: {
        if (hasToken && optInProperty && optInProperty.translator && optInProperty.translator.state === true)
            open()
    }
}
