import QtQuick 2.0

// The beat grid editor's place: shown while "/Engine/Deck%1/Track/GridEditMode" is on.
Item {
    property int deck: 1
    readonly property var mode: Vantor.getProperty("/Engine/Deck" + deck + "/Track/GridEditMode")

    objectName: "gridEdit" + deck
    width: 120
    height: 20
    visible: mode && mode.translator ? mode.translator.state === true : false
}
