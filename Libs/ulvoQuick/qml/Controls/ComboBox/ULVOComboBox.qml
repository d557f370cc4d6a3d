import QtQuick 2.15
import "../Context"

// A box that opens a list of the property's entries on a left click.
ULVOContext {
    id: box
    signal currentIndexChanged(int currentIndex)
    signal comboBoxOpened(ListView listView)
    openMode: openModes.leftButtonClick
    preventStealing: true
}
