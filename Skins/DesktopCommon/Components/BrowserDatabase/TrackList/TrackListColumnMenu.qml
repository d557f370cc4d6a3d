import QtQuick 2.5
import ulvoQuick 1.0
import "../../../Items/ContextMenu"

// The header's menu: which columns the track list shows.
ContextMenu {
    id: menu

    property ULVOColumnView view: null

    Repeater {
        model: menu.view ? menu.view.columns : []
        ContextMenuItem {
            visible: modelData.hideable && modelData.title.length > 0
            text: modelData.title
            checkable: true
            checked: modelData.visible
            onTriggered: modelData.visible = checked
        }
    }
}
