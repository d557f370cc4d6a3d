import QtQuick 2.0

// The system test's notice while "/QmlTesting/StartSystemTest" runs (beta
// builds only).
Rectangle {
    readonly property var testProperty: Vantor.getProperty("/QmlTesting/StartSystemTest")
    readonly property bool running: testProperty && testProperty.translator ? testProperty.translator.state === true : false

    objectName: "systemTestInfo"
    visible: Vantor.isBeta() && running
    anchors.centerIn: parent
    width: 240
    height: 40
    color: "#cc000000"
    z: 950

    Text {
        anchors.centerIn: parent
        text: qsTr("System test running")
        color: "white"
    }
}
