import QtQuick 2.15
import "../../Foreground"

// The frame of a combo box's menu: background, header, list and scroll bar, below the box.
ULVOForegroundLayerMenu {
    id: menu

    property Component backgroundDelegate: null
    property Component foregroundDelegate: null
    property Component foregroundHeaderDelegate: null
    property Component scrollBarDelegate: null
    property real foregroundDelegateItemWidth: context ? context.width : 0
    property real foregroundDelegateMaximumHeight: 400
    property bool clipForeground: true
    readonly property int itemCount: context && context.prop && context.prop.translator
        && context.prop.translator.numEntries !== undefined ? context.prop.translator.numEntries : 0

    menuOrigin: Qt.point(0, foregroundHeaderDelegate ? 0 : (context ? context.height : 0))

    content: Component {
        ULVOForegroundLayerMenuContent {
            id: frame
            width: menu.foregroundDelegateItemWidth
            height: Math.min(menu.foregroundDelegateMaximumHeight,
                (list.item && list.item.contentHeight !== undefined ? list.item.contentHeight : 0) + header.height)
            onHeightChanged: menu.place()
            Loader { anchors.fill: parent; sourceComponent: menu.backgroundDelegate }
            Loader { id: header; width: parent.width; sourceComponent: menu.foregroundHeaderDelegate; height: item ? item.height : 0 }
            Loader {
                id: list
                y: header.height
                width: parent.width
                height: parent.height - header.height
                clip: menu.clipForeground
                sourceComponent: menu.foregroundDelegate
            }
            Loader {
                x: frame.width - width
                y: header.height
                height: parent.height - header.height
                sourceComponent: menu.scrollBarDelegate
                property Item listView: list.item
            }
        }
    }
}
