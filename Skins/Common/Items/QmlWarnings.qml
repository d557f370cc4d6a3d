import QtQuick 2.0

// In debug mode ("-aaa"), the QML warnings the main window collected in
// "/GUI/QmlWarnings", over the interface's bottom edge.
Rectangle {
    id: warnings

    readonly property var warningsProperty: Vantor.getProperty("/GUI/QmlWarnings")
    readonly property string text: warningsProperty && warningsProperty.translator && warningsProperty.translator.string
                                   ? warningsProperty.translator.string : ""

    objectName: "qmlWarnings"
    visible: Vantor.hasCommandLineArgument("-aaa") && text.length > 0
    anchors.left: parent.left
    anchors.right: parent.right
    anchors.bottom: parent.bottom
    height: Math.min(label.implicitHeight + 8, parent.height / 3)
    color: "#cc400000"
    z: 900
    clip: true

    Text {
        id: label
        anchors.fill: parent
        anchors.margins: 4
        text: warnings.text
        textFormat: Text.PlainText
        color: "white"
        font.pixelSize: 11
        wrapMode: Text.Wrap
    }
}
