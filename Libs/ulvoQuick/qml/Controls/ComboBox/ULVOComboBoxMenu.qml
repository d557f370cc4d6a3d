import QtQuick 2.15
import "Basic"
import "../ScrollBar"

// The combo box's list: click or Enter selects a row, Up and Down move.
ULVOBasicComboBoxMenu {
    id: menu

    property bool closeOnSelected: true
    property var model: context && context.prop && context.prop.translator
        && context.prop.translator.entries !== undefined ? context.prop.translator.entries : []
    property Component listItemDelegate: Component {
        Rectangle {
            id: row
            width: ListView.view ? ListView.view.width : 0
            height: 20
            readonly property bool current: ListView.isCurrentItem
            color: current || rowArea.containsMouse ? (rowArea.containsMouse ? Qt.lighter("#BBB", 1.1) : "#BBB") : "transparent"
            Text {
                x: rowArea.containsMouse ? 7 : 5
                Behavior on x { NumberAnimation { duration: 150 } }
                width: parent.width - 10
                anchors.verticalCenter: parent.verticalCenter
                elide: Text.ElideMiddle
                font.bold: row.current
                text: modelData
            }
            MouseArea {
                id: rowArea
                anchors.fill: parent
                hoverEnabled: true
                onClicked: menu.select(index)
            }
        }
    }

    function select(index) {
        if (context) context.currentIndexChanged(index)
        if (closeOnSelected && context) context.close("onSelected")
    }

    backgroundDelegate: Component { Rectangle { color: "#888" } }
    foregroundDelegate: Component {
        ListView {
            id: listView
            model: menu.model
            delegate: menu.listItemDelegate
            focus: true
            currentIndex: menu.context && menu.context.prop && menu.context.prop.translator ? menu.context.prop.translator.index : 0
            Keys.onUpPressed: { decrementCurrentIndex(); event.accepted = true }
            Keys.onDownPressed: { incrementCurrentIndex(); event.accepted = true }
            Keys.onReturnPressed: { menu.select(currentIndex); event.accepted = true }
            Keys.onEnterPressed: { menu.select(currentIndex); event.accepted = true }
            Component.onCompleted: {
                forceActiveFocus()
                if (menu.context) menu.context.comboBoxOpened(listView)
            }
        }
    }
    scrollBarDelegate: Component {
        ULVOScrollBar {
            width: 10
            delegate: parent && parent.listView ? parent.listView : null
            Rectangle { anchors.fill: parent; color: "#444" }
            ULVOScrollBarHandleLayer {
                content: Component { Rectangle { radius: width / 2; color: "gray" } }
            }
        }
    }
}
