// The desktop skin's root: the main window's background in the scheme's
// colours. The browser, decks and dialogs join here.
import QtQuick 2.0
import StateMap 1.0

Rectangle {
    id: root
    width: 1280
    height: 711
    color: Vantor.getProperty("/Scheme/MainWindow/Background").translator.color

    Rectangle {
        id: controlPanel
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        height: 240
        gradient: Gradient {
            GradientStop {
                position: 0.0
                color: Vantor.getProperty("/Scheme/MainWindow/ControlPanel/GradientTop").translator.color
            }
            GradientStop {
                position: 1.0
                color: Vantor.getProperty("/Scheme/MainWindow/ControlPanel/GradientBottom").translator.color
            }
        }
    }
}
