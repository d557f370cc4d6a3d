import QtQuick 2.15

// Selects one entry of a string list; active while that entry is selected.
ULVOButton {
    property int index: 0
    property bool alwaysSend: false

    buttonActive: translator ? translator.index === index : false
    onClicked: {
        var p = selectPropertyFromMouseEvent(mouse)
        if (p && p.translator && (p.translator.index !== index || alwaysSend))
            p.translator.index = index
    }
}
