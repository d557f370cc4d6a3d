import QtQuick 2.5
import "../../Scheme"
import "../ColoredImage"
import "../ContextMenu"
import "../Primitives"
import "../Tooltip"

// A choice among the entries of a string-list property (`prop`): shows the
// current entry; a click, Space or Return opens the list, Up and Down step
// through it directly. Without a property, `model` and `currentIndex` are
// its own.
Rectangle {
    id: box

    property var prop: null
    readonly property var translator: prop ? prop.translator : null
    property var model: translator && translator.entries ? translator.entries : []
    property int currentIndex: translator ? translator.index : -1
    // How an entry reads (the entries stay what the property holds).
    property var displayText: function(entry) { return entry }
    property string tooltipTitle
    property string tooltip

    signal activated(int index)

    implicitWidth: 180
    implicitHeight: AItems.controlHeight
    radius: AItems.radius
    color: area.containsMouse ? AItems.buttonHover : AItems.buttonUp
    border.color: AItems.border
    enabled: translator ? translator.editable !== false : true
    opacity: enabled ? 1.0 : 0.5
    activeFocusOnTab: true

    function choose(index) {
        if (index < 0 || index >= model.length)
            return
        if (translator)
            translator.index = index
        else
            currentIndex = index
        activated(index)
    }

    Keys.onPressed: {
        if (event.key === Qt.Key_Space || event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
            menu.popup(box, 0, box.height)
            event.accepted = true
        } else if (event.key === Qt.Key_Up || event.key === Qt.Key_Down) {
            choose(Math.max(0, Math.min(model.length - 1, currentIndex + (event.key === Qt.Key_Up ? -1 : 1))))
            event.accepted = true
        }
    }

    Label {
        anchors.left: parent.left
        anchors.right: arrow.left
        anchors.leftMargin: 8
        anchors.rightMargin: 4
        anchors.verticalCenter: parent.verticalCenter
        text: box.currentIndex >= 0 && box.currentIndex < box.model.length
              ? box.displayText(box.model[box.currentIndex]) : ""
    }
    ColoredImage {
        id: arrow
        anchors.right: parent.right
        anchors.rightMargin: 6
        anchors.verticalCenter: parent.verticalCenter
        width: 12
        height: 12
        source: "chevronDown"
        color: AItems.text
    }
    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        onClicked: {
            box.forceActiveFocus()
            menu.popup(box, 0, box.height)
        }
    }
    ContextMenu {
        id: menu
        width: Math.max(box.width, implicitWidth)
        Repeater {
            model: box.model
            ContextMenuItem {
                text: box.displayText(modelData)
                checked: index === box.currentIndex
                onTriggered: box.choose(index)
            }
        }
    }
    Tooltip {
        title: box.tooltipTitle
        text: box.tooltip
    }
    FocusFrame {}
}
