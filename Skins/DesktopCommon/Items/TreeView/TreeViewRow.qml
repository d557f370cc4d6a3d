import QtQuick 2.5
import ulvoQuick 1.0
import "../../Scheme"
import "../ColoredImage"
import "../Primitives"

// One row of a TreeView: indented by its level, an arrow that opens and
// closes it when it has children, its glyph, its title and a count on the
// right. The current row is marked; the row under a drag is outlined.
Rectangle {
    id: row

    property var tree: null
    property int rowIndex: -1
    property int level: 0
    property bool isRoot: false
    property bool hasChildren: false
    property bool expanded: false
    property string title
    property string count
    property string icon
    property bool dropTarget: false
    // Where a drag over the row would put a dropped list: -1 none, 0 before,
    // 1 into, 2 after (drawn as a line above, a frame, a line below).
    property int dropPlace: -1
    property bool dragEnabled: false
    property bool armed: false
    readonly property bool current: tree && tree.currentIndex === rowIndex && tree.showCurrent
    readonly property bool focused: tree && tree.activeFocus

    color: current ? (focused ? Qt.rgba(AItems.accent.r, AItems.accent.g, AItems.accent.b, 0.28)
                              : Qt.rgba(AItems.text.r, AItems.text.g, AItems.text.b, 0.12))
                   : (area.containsMouse ? Qt.rgba(1, 1, 1, 0.05) : "transparent")
    border.color: dropTarget && dropPlace !== 0 && dropPlace !== 2 ? AItems.accent : "transparent"

    Rectangle {
        visible: row.dropTarget && (row.dropPlace === 0 || row.dropPlace === 2)
        width: parent.width
        height: 2
        y: row.dropPlace === 0 ? 0 : parent.height - 2
        color: AItems.accent
        z: 5
    }

    Rectangle {
        visible: row.current
        width: 3
        height: parent.height
        color: AItems.accent
    }
    Item {
        id: arrow
        x: 4 + row.level * 14
        width: 14
        height: parent.height
        ColoredImage {
            anchors.centerIn: parent
            width: 12
            height: 12
            visible: row.hasChildren
            source: row.expanded ? "chevronDown" : "chevronRight"
            color: AItems.textDim
        }
        MouseArea {
            anchors.fill: parent
            enabled: row.hasChildren
            onClicked: if (row.tree) row.tree.toggleItemAt(row.rowIndex)
        }
    }
    ColoredImage {
        id: glyph
        anchors.left: arrow.right
        anchors.leftMargin: 2
        anchors.verticalCenter: parent.verticalCenter
        width: 14
        height: 14
        visible: row.icon.length > 0
        source: row.icon
        color: row.current ? AItems.accent : AItems.textDim
    }
    Label {
        anchors.left: row.icon.length > 0 ? glyph.right : arrow.right
        anchors.leftMargin: 6
        anchors.right: countLabel.left
        anchors.rightMargin: 4
        height: parent.height
        text: row.title
        color: row.current && row.focused ? AItems.accent : AItems.text
        font.bold: row.isRoot
    }
    Label {
        id: countLabel
        anchors.right: parent.right
        anchors.rightMargin: 8
        height: parent.height
        text: row.count
        color: AItems.textDim
        font.pixelSize: AItems.fontSizeSmall
        elide: Text.ElideNone
    }
    ULVODragZone {
        anchors.fill: parent
        anchors.leftMargin: arrow.x + arrow.width
        dragHandler: row.dragEnabled ? dragHandler : null
        MouseArea {
            id: area
            anchors.fill: parent
            hoverEnabled: true
            acceptedButtons: Qt.LeftButton | Qt.RightButton
            onPressed: {
                row.armed = true
                if (row.tree)
                    row.tree.pressRow(row.rowIndex, mouse, row)
            }
            onDoubleClicked: if (row.tree && row.hasChildren) row.tree.toggleItemAt(row.rowIndex)
        }
    }
    Component {
        id: dragPicture
        Rectangle {
            width: dragText.implicitWidth + 16
            height: 24
            radius: AItems.radius
            color: AItems.menuBackground
            border.color: AItems.accent
            Label {
                id: dragText
                anchors.centerIn: parent
                text: row.title
            }
        }
    }
    ULVODragHandler {
        id: dragHandler
        // The picture is made when the handler is first used.
        delegate: row.dragEnabled && row.armed ? dragPicture : null
        onDragStarted: {
            clearMimeData()
            var data = row.tree && row.tree.dragDataFor ? row.tree.dragDataFor(row.rowIndex) : ({})
            for (var type in data)
                setMimeData(type, data[type])
        }
    }
}
