import QtQuick 2.5
import "../../Scheme"
import "../ColoredImage"
import "../Primitives"

// One entry of a ContextMenu: a label, an optional glyph, a check mark when
// `checked` (a click turns it when `checkable`), and the key that does the same, shown on the right.
// `triggered` comes once the menu has closed.
Rectangle {
    id: entry

    readonly property bool isMenuItem: true
    property string text
    property string icon
    property string shortcut
    property bool checkable: false
    property bool checked: false
    readonly property var ownerMenu: {
        for (var p = parent; p; p = p.parent)
            if (p.entriesMenu !== undefined)
                return p.entriesMenu
        return null
    }
    readonly property bool current: ownerMenu && ownerMenu.currentIndex >= 0
                                    && ownerMenu.items[ownerMenu.currentIndex] === entry
    // The one marked entry: the pointer's, or the keys' once they move it.
    readonly property bool highlighted: current && enabled

    signal triggered()

    function trigger() {
        if (!enabled)
            return
        if (checkable)
            checked = !checked
        if (ownerMenu)
            ownerMenu.close()
        // After the click or key is done and the menu gone: an entry may open
        // a dialog of its own (a file dialog waits in an event loop of its own).
        Qt.callLater(function() { entry.triggered() })
    }

    width: parent ? parent.width : implicitWidth
    implicitWidth: row.implicitWidth + 24
    height: AItems.rowHeight + 2
    radius: 2
    color: highlighted ? AItems.accent : "transparent"

    Row {
        id: row
        x: 6
        anchors.verticalCenter: parent.verticalCenter
        spacing: 8
        Item {
            width: 14
            height: 14
            anchors.verticalCenter: parent.verticalCenter
            ColoredImage {
                anchors.fill: parent
                visible: entry.icon.length > 0 || entry.checked
                source: entry.checked ? "check" : entry.icon
                color: label.color
            }
        }
        Label {
            id: label
            anchors.verticalCenter: parent.verticalCenter
            text: entry.text
            elide: Text.ElideNone
            color: !entry.enabled ? AItems.textDisabled : (entry.highlighted ? AItems.textOnAccent : AItems.text)
        }
        Item { width: 16; height: 1 }
        Label {
            anchors.verticalCenter: parent.verticalCenter
            visible: entry.shortcut.length > 0
            text: entry.shortcut
            elide: Text.ElideNone
            font.pixelSize: AItems.fontSizeSmall
            color: label.color
            opacity: 0.7
        }
    }
    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        onClicked: entry.trigger()
        // The pointer makes its entry the current one (the keys go on from
        // there); leaving it marks none.
        onContainsMouseChanged: {
            var menu = entry.ownerMenu
            if (!menu)
                return
            if (containsMouse && entry.enabled)
                menu.currentIndex = menu.items.indexOf(entry)
            else if (!containsMouse && entry.current)
                menu.currentIndex = -1
        }
    }
}
