import QtQuick 2.15
import QtQuick.Controls 2.15

// Asks, while "/Client/Analytics/OptIn" is on (the start that created the
// client id), whether usage statistics may be collected. Neither answer is
// preselected; "YES" switches "/Client/Analytics/Enabled" on, and any close
// switches OptIn off.
Dialog {
    id: box

    readonly property var optInProperty: Vantor.getProperty("/Client/Analytics/OptIn")
    readonly property var enabledProperty: Vantor.getProperty("/Client/Analytics/Enabled")

    objectName: "optInAnalyticsMessageBox"
    modal: true
    anchors.centerIn: parent
    closePolicy: Popup.CloseOnEscape
    title: qsTr("Allow %1 to collect anonymous usage statistics?").arg(Qt.application.displayName)

    Label {
        text: qsTr("This will help us make improvements to Solvane.")
    }

    footer: DialogButtonBox {
        Button {
            objectName: "no"
            text: qsTr("NO")
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
        }
        Button {
            objectName: "yes"
            text: qsTr("YES")
            DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
        }
    }

    onAccepted: {
        if (enabledProperty && enabledProperty.translator)
            enabledProperty.translator.state = true
    }

    onClosed: {
        if (optInProperty && optInProperty.translator)
            optInProperty.translator.state = false
    }

    Component.onCompleted: {
        if (optInProperty && optInProperty.translator && optInProperty.translator.state)
            open()
    }
}
