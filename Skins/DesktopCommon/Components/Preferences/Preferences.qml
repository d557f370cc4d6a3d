import QtQuick 2.0
import "../../Scheme"

// The preferences' frame, shown while "/GUI/ShowPreferences" is on.
Rectangle {
    readonly property var show: Vantor.getProperty("/GUI/ShowPreferences")

    objectName: "preferences"
    visible: show && show.translator ? show.translator.state === true : false
    color: look.dialogBackground
    z: 50

    ADefault { id: look }
}
