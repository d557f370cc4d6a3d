import QtQuick 2.15

// The overlay above everything on which menus and dialogs open; the newest one has the focus.
Item {
    id: foreground
    anchors.fill: parent
    z: 9999900

    onChildrenChanged: {
        var count = children.length
        for (var i = 0; i < count; ++i) {
            var child = children[i]
            child.z = child.alwaysOnTop !== undefined ? count + 1 : i
        }
        if (count > 0)
            children[count - 1].forceActiveFocus()
    }
}
