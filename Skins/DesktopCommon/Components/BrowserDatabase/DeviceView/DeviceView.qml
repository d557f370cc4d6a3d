import QtQuick 2.5
import "../../../Scheme"
import "../../../Items/Primitives"

// The drives ("/GUI/ShowDeviceView"): each attached drive with a library,
// by name, with its eject button (one whose library could not be opened
// only named with that); each folds open into the drive's own
// collection, crates and playlists, and takes crates, playlists and tracks
// dropped onto it to pack them there (DriveRow). Once a drive is ejected it
// says that the drive can be removed.
FocusScope {
    id: devices

    readonly property var devicesProperty: Vantor.getProperty("/Client/Librarian/DevicesController/Devices")
    readonly property var librarian: Vantor.librarianController
    // Drives whose library could not be opened (busy, damaged): named with
    // that, never listed as a drive with an empty library.
    readonly property var unopened: librarian && librarian.devicesController
                                    && librarian.devicesController.unopenedDrives
                                    ? librarian.devicesController.unopenedDrives : []
    // The listed devices but the computer's own library ("/"), which is the
    // collection, and the unopened drives.
    readonly property var paths: devicesProperty && devicesProperty.translator && devicesProperty.translator.entries
                                 ? devicesProperty.translator.entries.filter(function(path) {
                                     return path !== "/" && unopened.indexOf(path) < 0 }) : []
    // The tree whose list the track list shows.
    property Item shownView: null
    readonly property alias drives: drives
    // The drive ejected last, until another comes or an ejection starts:
    // it may be pulled out now.
    property string ejectedName: ""
    readonly property var ejectingProperty: Vantor.getProperty("/Client/Librarian/DevicesController/EjectionInProgress")
    readonly property bool ejecting: ejectingProperty && ejectingProperty.translator
                                     ? ejectingProperty.translator.state === true : false
    onEjectingChanged: if (ejecting) ejectedName = ""
    Connections {
        target: devices.librarian ? devices.librarian.devicesController : null
        ignoreUnknownSignals: true
        function onDeviceEjected(name) { devices.ejectedName = name }
        function onDeviceAdded(path) { devices.ejectedName = "" }
    }

    signal listChosen(string title, Item view, string drivePath)

    // The row of the drive at `path`, or null.
    function driveAt(path) {
        for (var i = 0; i < drives.count; ++i)
            if (drives.itemAt(i) && drives.itemAt(i).path === path)
                return drives.itemAt(i)
        return null
    }

    objectName: "deviceView"
    implicitHeight: heading.height + column.height + 6

    ABrowserDatabase { id: look }

    Label {
        id: heading
        x: 8
        height: AItems.rowHeight + 4
        text: qsTr("Drives")
        font.pixelSize: AItems.fontSizeSmall
        font.bold: true
        font.capitalization: Font.AllUppercase
        color: AItems.textDim
    }
    Column {
        id: column
        anchors.top: heading.bottom
        width: parent.width
        Label {
            objectName: "ejectedNote"
            visible: devices.ejectedName.length > 0
            x: 24
            width: column.width - 32
            height: AItems.rowHeight
            text: qsTr("%1 can be removed now").arg(devices.ejectedName)
            color: AItems.accent
        }
        Repeater {
            model: devices.unopened
            Label {
                objectName: "unopenedNote"
                x: 24
                width: column.width - 32
                height: AItems.rowHeight
                text: qsTr("%1: its library could not be opened").arg(devices.librarian.deviceName(modelData))
                color: AItems.textDim
            }
        }
        Label {
            visible: devices.paths.length === 0 && devices.unopened.length === 0
            x: 24
            height: AItems.rowHeight
            text: qsTr("No drive attached")
            color: AItems.textDim
        }
        Repeater {
            id: drives
            model: devices.paths
            DriveRow {
                path: modelData
                width: column.width
                shownView: devices.shownView
                onListChosen: devices.listChosen(title, view, path)
            }
        }
    }
    FocusFrame {
        shown: devices.activeFocus
        radius: 0
    }
}
