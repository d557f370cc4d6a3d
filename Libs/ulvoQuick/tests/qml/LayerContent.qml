import QtQuick 2.15

// A button layer's content loaded from a file.
Rectangle {
    color: "yellow"
    width: 8
    height: 4
}
