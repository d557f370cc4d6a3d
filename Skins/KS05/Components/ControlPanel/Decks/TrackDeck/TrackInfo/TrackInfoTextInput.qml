import QtQuick 2.5
import "../../../../../Scheme/Decks"

// An editable line of track information, written to the string property at `path`.
TextInput {
    property string path
    readonly property var target: path.length > 0 ? Vantor.getProperty(path) : null

    ADeckInfo { id: look }

    color: look.text
    font.pixelSize: look.detailSize
    text: target && target.translator && target.translator.string ? target.translator.string : ""
    onEditingFinished: if (target && target.translator) target.translator.string = text
}
