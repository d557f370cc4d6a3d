import QtQuick 2.5
import "../../Scheme"

// A one-pixel line between two areas; `vertical` stands it upright.
Rectangle {
    property bool vertical: false

    implicitWidth: vertical ? 1 : 10
    implicitHeight: vertical ? 10 : 1
    color: AItems.border
}
