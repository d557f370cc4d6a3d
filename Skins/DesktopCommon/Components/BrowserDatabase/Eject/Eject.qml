import QtQuick 2.5
import "../../../Items/Buttons"

// The eject button of a drive: the library lets go of the drive and it is
// unmounted (the eject dialog follows the ejection and names what blocks it).
IconButton {
    id: eject

    property string path
    property string name

    objectName: "eject"
    icon: "eject"
    iconSize: 13
    tooltipTitle: qsTr("Eject %1").arg(name)
    tooltip: qsTr("Closes the drive's library and unmounts it, so it can be unplugged safely.")
    enabled: path.length > 0 && Vantor.librarianController !== null
             && typeof Vantor.librarianController.ejectDevice === "function"
    onClicked: Vantor.librarianController.ejectDevice(path)
}
