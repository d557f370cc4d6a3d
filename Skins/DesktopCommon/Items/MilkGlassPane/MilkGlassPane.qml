import QtQuick 2.5
import QtGraphicalEffects 1.0
import "../../Scheme"

// A pane of milk glass over another item (`source`, usually the window's
// content): what lies under the pane shows through blurred and veiled by a
// milky tint, so a page over the window (the preferences, a dialog) reads
// clearly while the window stays in sight. Its children lie on the glass.
Item {
    id: pane

    // The item the pane lies over; without one the pane is only its tint.
    property Item source: null
    property int blurRadius: 32
    property color tint: Qt.rgba(veil.color.r, veil.color.g, veil.color.b, 0.72)
    property color borderColor: AItems.border
    property int radius: AItems.radius
    default property alias content: glass.data

    // The part of `source` under the pane, as the source sees it.
    function underPane() {
        if (!source)
            return Qt.rect(0, 0, 0, 0)
        var at = pane.mapToItem(source, 0, 0)
        return Qt.rect(at.x, at.y, pane.width, pane.height)
    }

    ShaderEffectSource {
        id: under
        anchors.fill: parent
        sourceItem: pane.source
        sourceRect: pane.source ? pane.underPane() : Qt.rect(0, 0, 0, 0)
        live: true
        hideSource: false
        visible: false
        recursive: false
    }
    FastBlur {
        id: blur
        objectName: "milkGlassBlur"
        anchors.fill: parent
        source: under
        radius: pane.blurRadius
        visible: pane.source !== null
        // The pane's own edge blurs inward, not into the transparent outside.
        transparentBorder: false
    }
    Rectangle {
        objectName: "milkGlassTint"
        anchors.fill: parent
        color: pane.tint
        border.color: pane.borderColor
        radius: pane.radius
    }
    Item {
        id: glass
        anchors.fill: parent
    }

    SchemeColor { id: veil; path: "/Scheme/Default/Dialog/Background" }
}
