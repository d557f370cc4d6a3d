// A property whose path is a script expression over channel and value,
// such as "'/Engine/Deck' + (channel + 1) + '/Pads/View'".
import QtQuick 2.0

QtObject {
    property string pathCode
    property bool debug: false

    function getPropertyPath(channel, value) {
        return eval(pathCode)
    }

    function get(channel, value) {
        var path = eval(pathCode)
        var prop = Vantor.getProperty(path)
        if (debug)
            console.log("DynamicPropertyTarget => pathCode:", pathCode, ", evaluated to:", path,
                ", resulting property:", prop, ", has Translator:", prop ? prop.translator !== null : false)
        if (!prop)
            return null
        if (!prop.translator)
            console.log("Requested property has no translator:", path, ", the path code was:", pathCode)
        return prop.translator
    }
}
