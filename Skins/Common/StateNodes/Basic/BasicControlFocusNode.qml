import QtQuick 2.0
import StateMap 1.0
import ".."

// "/Qml/ControlFocus": what keyboard and controllers operate, whatever area
// has the focus. "Index", "Action", "ShiftAction", "Back" and "Forward"
// are redirected to the focused list; `targets` names their paths (an empty
// text leaves a redirect unset). A derived node supplies its "FocusArea".
RedirectStateNode {
    id: node

    // The "FocusArea" property item that a derived node places inside.
    property Item focusArea: null
    property var targets: ({})

    function applyTargets() {
        if (!redirectedProperties)
            return
        var names = ["index", "action", "shiftAction", "back", "forward"]
        for (var i = 0; i < names.length; ++i) {
            var path = targets[names[i]] ? targets[names[i]] : ""
            if (redirectedProperties[names[i]] !== path)
                redirectedProperties[names[i]] = path
        }
    }

    nodeId: "ControlFocus"
    redirectedPropertyNames: ["Index", "Action", "ShiftAction", "Back", "Forward"]

    onTargetsChanged: applyTargets()
    onRedirectedPropertiesChanged: applyTargets()

    MoveToNextFocusAreaStateProperty {
        name: "PreviousFocusArea"
        onFired: if (node.focusArea) node.focusArea.step(-1)
    }
    MoveToNextFocusAreaStateProperty {
        name: "NextFocusArea"
        onFired: if (node.focusArea) node.focusArea.step(1)
    }
    MoveToNextFocusAreaStateProperty {
        onFired: if (node.focusArea) node.focusArea.step(1)
    }
    FolderUpStateProperty {}
    StateProperty {
        name: "ShiftIndex"
        translatorType: 7
    }
}
