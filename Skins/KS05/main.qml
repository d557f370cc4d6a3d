import QtQuick 2.5
import QtQuick.Controls 1.4
import StateMap 1.0
import "../DesktopCommon/Items/MainWindow"
import "../DesktopCommon/Components/BrowserDatabase"
import "../DesktopCommon/Components/Preferences"
import "../DesktopCommon/Components/About"
import "../Common/Items"
import "../Common/StateNodes"
import "../DesktopCommon/StateNodes"
import "Components/ControlPanel"
import "Scheme"
import "ShortCuts"

// The desktop skin: the control panel with the decks above the library
// browser, in the shared main window with its dialogs and shortcuts.
MainWindow {
    id: root

    property MenuBar menuBar: MenuBar {
        Menu {
            title: qsTr("Solvane")
            MenuItem {
                text: qsTr("Preferences")
                onTriggered: keyShortCuts.preferences.act()
            }
            MenuItem {
                text: qsTr("About")
                onTriggered: {
                    var about = Vantor.getProperty("/GUI/ShowAbout")
                    if (about && about.translator)
                        about.translator.state = true
                }
            }
        }
    }
    property ContentLibrary contentLibrary: ContentLibrary {}
    property alias controlFocus: controlFocusNode

    allowScalling: false
    midiDeviceConnected: false
    shortCuts: keyShortCuts

    ShortCuts { id: keyShortCuts }
    Connections {
        target: keyShortCuts.search
        function onActivated() { browserDatabase.focusSearch() }
    }

    QmlPropertyObserver {
        stateMap: Vantor.stateMap()
        paths: ["/GUI/ShowAbout", "/Engine/Deck1/Type", "/Engine/Deck2/Type"]
    }
    QmlPropertyObserver {
        stateMap: Vantor.stateMap()
        paths: ["/GUI/ShowPrepareArea", "/Client/Preferences/Profile/Application/PausedHotCueBehaviour",
            "/Client/Preferences/Profile/Application/TrackEndWarningTime"]
    }

    FontLoader { source: Vantor.urlExists("qrc:/Roboto-Light") ? "qrc:/Roboto-Light" : "" }
    FontLoader { source: Vantor.urlExists("qrc:/Roboto-Regular") ? "qrc:/Roboto-Regular" : "" }
    FontLoader { source: Vantor.urlExists("qrc:/Roboto-Medium") ? "qrc:/Roboto-Medium" : "" }
    FontLoader { source: Vantor.urlExists("qrc:/Helvetica-LT-Condensed-Medium") ? "qrc:/Helvetica-LT-Condensed-Medium" : "" }

    Item {
        id: content
        objectName: "content"
        anchors.fill: parent

        QmlStateNode {
            ControlFocusNode { id: controlFocusNode }
        }
        ControlPanel {
            id: controlPanel
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
        }
        BrowserDatabase {
            id: browserDatabase
            loadTrackToFirstDeckOnDoubleClick: true
            hasPrepareArea: false
            clip: true
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: controlPanel.bottom
            anchors.bottom: parent.bottom
            anchors.topMargin: root.margin
        }
        Preferences { anchors.fill: parent }
        About {
            anchors.fill: parent
            creditsFile: Qt.resolvedUrl("Documents/Credits.txt")
        }
        QmlWarnings {}
    }

    Component.onCompleted: {
        var librarian = Vantor.librarianController
        if (librarian && typeof librarian.checkForIncompatibleStorageDevices === "function")
            librarian.checkForIncompatibleStorageDevices()
    }
}
