import QtQuick 2.15

// How a context opens its menu.
QtObject {
    readonly property int leftButtonClick: 0x01
    readonly property int rightButtonClick: 0x02
    readonly property int leftButtonDoubleClick: 0x04
}
