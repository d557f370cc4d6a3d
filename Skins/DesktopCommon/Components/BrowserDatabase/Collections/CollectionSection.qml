import QtQuick 2.5
import "../../../Scheme"
import "../../../Items/Buttons"
import "../../../Items/ColoredImage"
import "../../../Items/Primitives"
import "../../../Items/Tooltip"

// One source in the collection tree: a heading with the source's glyph and
// name that folds its view (`view`, the section's content) away and back;
// the source whose lists the track list shows is marked.
Column {
    id: section

    property string title
    property string icon
    property string tooltip
    property bool current: false
    property bool open: true
    // An action on the heading's right (a glyph and its tooltip), if any.
    property string actionIcon
    property string actionTooltip
    default property alias content: holder.data
    readonly property alias heading: heading

    signal headingClicked()
    signal actionClicked()

    width: parent ? parent.width : 200

    Rectangle {
        id: heading
        objectName: "sectionHeading"
        width: parent.width
        height: AItems.rowHeight + 4
        color: headingArea.containsMouse ? Qt.rgba(1, 1, 1, 0.05) : "transparent"

        ColoredImage {
            id: fold
            x: 4
            anchors.verticalCenter: parent.verticalCenter
            width: 12
            height: 12
            source: section.open ? "chevronDown" : "chevronRight"
            color: AItems.textDim
        }
        ColoredImage {
            id: glyph
            anchors.left: fold.right
            anchors.leftMargin: 4
            anchors.verticalCenter: parent.verticalCenter
            width: 14
            height: 14
            source: section.icon
            color: section.current ? AItems.accent : AItems.textDim
        }
        Label {
            anchors.left: glyph.right
            anchors.leftMargin: 6
            anchors.right: action.visible ? action.left : parent.right
            anchors.rightMargin: 6
            height: parent.height
            text: section.title
            font.pixelSize: AItems.fontSizeSmall
            font.bold: true
            font.capitalization: Font.AllUppercase
            color: section.current ? AItems.accent : AItems.textDim
        }
        MouseArea {
            id: headingArea
            anchors.fill: parent
            hoverEnabled: true
            // The arrow folds; the name opens a folded section and chooses it.
            onClicked: {
                if (mouse.x < glyph.x) {
                    section.open = !section.open
                } else {
                    section.open = true
                    section.headingClicked()
                }
            }
            onDoubleClicked: section.open = !section.open
        }
        Tooltip {
            title: section.title
            text: section.tooltip
        }
        IconButton {
            id: action
            visible: section.actionIcon.length > 0
            anchors.right: parent.right
            anchors.rightMargin: 4
            anchors.verticalCenter: parent.verticalCenter
            height: parent.height - 4
            icon: section.actionIcon
            iconSize: 12
            tooltipTitle: section.actionTooltip
            onClicked: section.actionClicked()
        }
    }
    Item {
        id: holder
        width: parent.width
        height: section.open && children.length > 0 ? children[0].height : 0
        visible: section.open
        clip: true
    }
}
