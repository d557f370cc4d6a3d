import QtQuick 2.5

// A square button that shows only a glyph; its tooltip names it.
Button {
    implicitWidth: implicitHeight
    flat: true
    tooltipTitle: ""
}
