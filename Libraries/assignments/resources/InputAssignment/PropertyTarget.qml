// A state-tree property by path; retries until the property exists.
import QtQuick 2.0
import ulvoAssignments 1.0

QtObject {
    property string path
    property QObjProperty prop: Vantor.getProperty(path)
    property bool debug: false

    function get(channel, value) {
        if (!prop && path !== "") {
            console.log("Re-trying to get property", path)
            prop = Vantor.getProperty(path)
        }
        if (debug)
            console.log("Property Target => Channel:", channel, "value:", value, "prop:", prop, "translator:",
                prop ? prop.translator : null)
        return prop ? prop.translator : null
    }

    function getPropertyPath(channel) {
        return path
    }
}
