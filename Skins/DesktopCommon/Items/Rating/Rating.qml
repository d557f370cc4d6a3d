import QtQuick 2.5
import "../../Scheme"
import "../ColoredImage"

// A track's rating as five stars (`value` 0 to 100, 20 a star). With
// `editable` a click on a star sets the rating (`rated`), a click on the
// lit first star clears it.
Row {
    id: rating

    property int value: 0
    property bool editable: false
    property int starSize: 11
    property color color: AItems.accent
    readonly property int stars: Math.round(Math.max(0, Math.min(100, value)) / 20)

    signal rated(int value)

    spacing: 1

    Repeater {
        model: 5
        ColoredImage {
            width: rating.starSize
            height: rating.starSize
            source: "star"
            color: index < rating.stars ? rating.color : Qt.rgba(AItems.text.r, AItems.text.g, AItems.text.b, 0.18)
            MouseArea {
                anchors.fill: parent
                enabled: rating.editable
                onClicked: rating.rated(index === 0 && rating.stars === 1 ? 0 : (index + 1) * 20)
            }
        }
    }
}
