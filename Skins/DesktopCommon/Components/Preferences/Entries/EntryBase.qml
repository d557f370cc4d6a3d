import QtQuick 2.5
import "../../../Scheme"
import "../../../Items/Primitives"
import "../../../Items/Tooltip"

// One line of the preferences: a label and a hint on the left, the
// entry's control (`control`, the content) on the right. Bound to the
// property at `path`; a line whose property the program does not have (no
// translator) is not shown.
Item {
    id: entry

    property string path
    property string label
    property string hint
    readonly property var prop: path.length > 0 ? Vantor.getProperty(path) : null
    readonly property var translator: prop ? prop.translator : null
    property bool available: path.length === 0 || translator !== null
    default property alias control: holder.data
    property real controlWidth: 260

    width: parent ? parent.width : 500
    height: visible ? Math.max(40, texts.implicitHeight + 12) : 0
    visible: available

    Column {
        id: texts
        anchors.left: parent.left
        anchors.right: holder.left
        anchors.rightMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2
        Label {
            width: parent.width
            text: entry.label
            font.pixelSize: AItems.fontSize
        }
        Label {
            width: parent.width
            visible: entry.hint.length > 0
            text: entry.hint
            color: AItems.textDim
            font.pixelSize: AItems.fontSizeSmall
            wrapMode: Text.WordWrap
            elide: Text.ElideNone
        }
    }
    Item {
        id: holder
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        width: entry.controlWidth
        height: childrenRect.height
    }
    Tooltip {
        anchors.fill: texts
        title: entry.label
        text: entry.hint
    }
}
