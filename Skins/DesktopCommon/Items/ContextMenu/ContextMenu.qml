import QtQuick 2.5
import QtQuick.Controls 2.5 as T
import "../../Scheme"

// A pop-up menu over the window: a column of ContextMenuItem and
// ContextMenuSeparator entries. `popup(item, x, y)` opens it at that point
// of the item, kept inside the window; a press outside it or Escape closes
// it, and so does choosing an entry. Up, Down and Return choose with the
// keyboard.
T.Popup {
    id: menu

    default property alias entries: column.data
    property int currentIndex: -1
    readonly property var items: {
        var list = []
        for (var i = 0; i < column.children.length; ++i)
            if (column.children[i].isMenuItem === true && column.children[i].visible)
                list.push(column.children[i])
        return list
    }

    padding: 4
    focus: true
    modal: false
    closePolicy: T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutside
    // As wide as its widest entry asks (an entry takes the column's width,
    // so the column's own implicit width cannot tell it).
    readonly property real entriesWidth: {
        var widest = 0
        for (var i = 0; i < column.children.length; ++i)
            if (column.children[i].visible)
                widest = Math.max(widest, column.children[i].implicitWidth)
        return widest
    }
    implicitWidth: Math.max(160, entriesWidth + leftPadding + rightPadding)

    // The window's overlay, where the menu is drawn.
    readonly property Item overlay: T.Overlay.overlay

    function popup(item, px, py) {
        var w = implicitWidth
        var h = column.implicitHeight + topPadding + bottomPadding
        if (overlay && parent) {
            var origin = item.mapToItem(overlay, px, py)
            var local = parent.mapFromItem(overlay, Math.max(0, Math.min(origin.x, overlay.width - w)),
                                           Math.max(0, Math.min(origin.y, overlay.height - h)))
            x = local.x
            y = local.y
        } else {
            var p = parent ? item.mapToItem(parent, px, py) : Qt.point(px, py)
            x = p.x
            y = p.y
        }
        currentIndex = -1
        open()
    }
    function step(direction) {
        if (items.length === 0)
            return
        // From none, Down goes to the first entry and Up to the last.
        var i = currentIndex >= 0 ? currentIndex : (direction > 0 ? -1 : items.length)
        for (var n = 0; n < items.length; ++n) {
            i = (i + direction + items.length) % items.length
            if (items[i].enabled)
                break
        }
        currentIndex = i
    }

    background: Rectangle {
        // The controls below show no tooltips through the open menu.
        readonly property bool coversTooltips: true
        color: AItems.menuBackground
        border.color: AItems.border
        radius: AItems.radius
    }
    contentItem: Column {
        id: column
        // How an entry finds its menu: the popup is no parent of the items it shows.
        readonly property var entriesMenu: menu
        focus: true
        Keys.onUpPressed: menu.step(-1)
        Keys.onDownPressed: menu.step(1)
        Keys.onReturnPressed: if (menu.currentIndex >= 0) menu.items[menu.currentIndex].trigger()
        Keys.onEnterPressed: if (menu.currentIndex >= 0) menu.items[menu.currentIndex].trigger()
    }
}
