import QtQuick 2.0

QtObject {
    property bool invert: false

    function transformValue(value) {
        return invert ? 1.0 - value : value
    }
}
