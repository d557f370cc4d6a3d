import QtQuick 2.0
import StateMap 1.0

// The node "/Qml": the state the skin makes for itself while it is loaded.
StateNode {
    stateMap: Vantor.stateMap()
    nodeId: "Qml"
}
