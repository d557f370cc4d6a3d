import QtQuick 2.0
Item {
    readonly property int x: 5 // c
    y: [1, Item { }, { a: 1 }]
    function f(a, b) { return a; }
    Behavior on x { }
}
