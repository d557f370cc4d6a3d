import QtQuick 2.5
import "../../Scheme"
import "../../Items/Buttons"
import "../../Items/Primitives"

// The about box, shown while "/GUI/ShowAbout" is on: the program's name and
// version with the skin's credits on a pane over the dimmed window. Its
// close button, Escape and a click beside the pane close it.
FocusScope {
    id: about

    readonly property var show: Vantor.getProperty("/GUI/ShowAbout")
    readonly property bool shown: show && show.translator ? show.translator.state === true : false
    // The credits of the skin the window shows (none: only the version).
    property url creditsFile

    function close() {
        if (show && show.translator)
            show.translator.state = false
    }

    objectName: "about"
    visible: shown
    readonly property bool coversTooltips: true
    z: 50

    onShownChanged: {
        if (shown)
            forceActiveFocus()
        else if (activeFocus)
            focus = false
    }
    Keys.onEscapePressed: close()
    Shortcut {
        sequence: "Escape"
        context: Qt.ApplicationShortcut
        enabled: about.shown
        onActivated: about.close()
    }

    ADefault { id: look }

    Rectangle {
        anchors.fill: parent
        color: "#b0000000"
        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.AllButtons
            onClicked: about.close()
            onWheel: wheel.accepted = true
        }
    }
    Rectangle {
        id: pane
        objectName: "aboutPane"
        anchors.centerIn: parent
        width: Math.min(parent.width - 40, 560)
        height: Math.min(parent.height - 40, column.implicitHeight + 40)
        radius: AItems.radius
        color: look.dialogBackground
        border.color: look.dialogBorder
        // A click on the pane stays there.
        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.AllButtons
        }
        Column {
            id: column
            x: 20
            y: 20
            width: parent.width - 40
            spacing: 12
            Item {
                width: parent.width
                height: closeButton.height
                Label {
                    objectName: "aboutTitle"
                    height: parent.height
                    text: Qt.application.displayName + " " + Vantor.version()
                    font.pixelSize: AItems.fontSizeTitle
                    font.bold: true
                    color: look.dialogText
                }
                Button {
                    id: closeButton
                    objectName: "aboutClose"
                    anchors.right: parent.right
                    icon: "close"
                    text: qsTr("Close")
                    tooltipTitle: qsTr("Close About")
                    tooltip: qsTr("Back to the decks and the library.")
                    shortcut: "Esc"
                    onClicked: about.close()
                }
            }
            Separator { width: parent.width }
            Text {
                objectName: "aboutCredits"
                width: parent.width
                visible: text.length > 0
                text: about.shown && String(about.creditsFile).length > 0 ? Vantor.getTextFromFile(about.creditsFile) : ""
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.family: look.fontFamily
                font.pixelSize: look.fontSize
                color: look.dialogSubText
            }
        }
    }
}
