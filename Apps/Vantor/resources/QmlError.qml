import QtQuick 2.0

// Shown instead of the interface when it cannot be loaded.
Rectangle {
    width: 1280
    height: 800
    color: "#282828"

    MouseArea {
        id: reload
        y: 20
        anchors.horizontalCenter: parent.horizontalCenter
        width: parent.width - 40
        height: 40
        onClicked: MainWindow.loadVantorUI()

        Rectangle {
            anchors.fill: parent
            radius: 3
            antialiasing: true
            gradient: Gradient {
                GradientStop { position: 0.0; color: reload.pressed ? "#767676" : "#9c9c9c" }
                GradientStop { position: 1.0; color: reload.pressed ? "#9c9c9c" : "#767676" }
            }
            Text {
                anchors.centerIn: parent
                text: "RELOAD QML"
                font.bold: true
                font.pointSize: 14
                color: "#3d3d3d"
            }
        }
    }

    Text {
        anchors.top: reload.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.margins: 20
        text: MainWindow.qmlErrorString()
        color: "#dcdcdc"
        font.pointSize: 14
        wrapMode: Text.WrapAtWordBoundaryOrAnywhere
    }
}
