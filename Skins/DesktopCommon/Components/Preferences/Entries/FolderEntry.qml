import QtQuick 2.5
import "../../../Items/Buttons"
import "../../../Items/TextInputs"

// A folder preference: its path, a button that picks another folder in the
// system's folder dialog and one that shows it in the file manager.
// `fallback` is shown while the property is empty (where the program looks
// then).
EntryBase {
    id: entry
    property string fallback
    controlWidth: 420
    TextField {
        id: field
        anchors.left: parent.left
        anchors.right: choose.left
        anchors.rightMargin: 4
        prop: entry.prop
        placeholder: entry.fallback
        tooltipTitle: entry.label
        tooltip: entry.hint
    }
    Button {
        id: choose
        anchors.right: reveal.left
        anchors.rightMargin: 4
        text: qsTr("Choose…")
        tooltipTitle: qsTr("Choose Folder")
        tooltip: qsTr("Picks the folder in the system's folder dialog.")
        onClicked: Vantor.setExistingDirectory(entry.path, true, false, null)
    }
    IconButton {
        id: reveal
        anchors.right: parent.right
        icon: "folder"
        tooltipTitle: qsTr("Show in File Manager")
        enabled: field.text.length > 0 || entry.fallback.length > 0
        onClicked: Vantor.revealPathInFileManager(field.text.length > 0 ? field.text : entry.fallback)
    }
}
