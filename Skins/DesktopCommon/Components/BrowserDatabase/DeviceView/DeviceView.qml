import QtQuick 2.5
import "../../../Scheme"
import "../../../Items/ColoredImage"
import "../../../Items/Primitives"
import "../../../Items/Tooltip"
import "../Eject"

// The drives ("/GUI/ShowDeviceView"): each attached drive with a library,
// by name, with its eject button. Its lists appear in the collection tree.
FocusScope {
    id: devices

    readonly property var devicesProperty: Vantor.getProperty("/Client/Librarian/DevicesController/Devices")
    readonly property var paths: devicesProperty && devicesProperty.translator && devicesProperty.translator.entries
                                 ? devicesProperty.translator.entries : []
    readonly property var librarian: Vantor.librarianController

    objectName: "deviceView"
    implicitHeight: heading.height + Math.max(1, paths.length) * (AItems.rowHeight + 2) + 6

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
        anchors.top: heading.bottom
        width: parent.width
        Label {
            visible: devices.paths.length === 0
            x: 24
            height: AItems.rowHeight
            text: qsTr("No drive attached")
            color: AItems.textDim
        }
        Repeater {
            model: devices.paths
            Item {
                readonly property string name: devices.librarian ? devices.librarian.deviceName(modelData) : modelData
                width: parent.width
                height: AItems.rowHeight + 2
                ColoredImage {
                    id: glyph
                    x: 20
                    anchors.verticalCenter: parent.verticalCenter
                    width: 14
                    height: 14
                    source: "drive"
                    color: look.deviceTextActive
                }
                Label {
                    anchors.left: glyph.right
                    anchors.leftMargin: 6
                    anchors.right: eject.left
                    height: parent.height
                    text: parent.name
                    color: look.deviceText
                }
                Eject {
                    id: eject
                    anchors.right: parent.right
                    anchors.rightMargin: 8
                    anchors.verticalCenter: parent.verticalCenter
                    height: parent.height - 2
                    path: modelData
                    name: parent.name
                }
                Tooltip {
                    title: parent.name
                    text: modelData
                }
            }
        }
    }
    FocusFrame {
        shown: devices.activeFocus
        radius: 0
    }
}
