import QtQml 2.15

QtObject {
    property string objectName: "Root"
    readonly property var list: [ 1, QtObject { }, [ "a", "b"]]
    function f(a) { return a + 1; }
    QtObject {
        objectName: "Deck 1/Play" // a comment
    }
    QtObject { /* empty */ }
}
