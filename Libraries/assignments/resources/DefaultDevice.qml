import QtQml 2.15

QtObject {
    property list<QtObject> controls
    property bool useGlobalShift: false
    property int numberOfLayers: 0
    property string deviceInfo: ""
}
