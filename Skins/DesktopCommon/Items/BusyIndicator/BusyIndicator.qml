import QtQuick 2.5
import "../../Scheme"

// Three dots that pulse while `running`: work goes on that has no measure.
Row {
    id: indicator

    property bool running: true
    property color color: AItems.accent
    property int dotSize: 5

    spacing: 3
    visible: running

    Repeater {
        model: 3
        Rectangle {
            width: indicator.dotSize
            height: indicator.dotSize
            radius: width / 2
            color: indicator.color
            opacity: 0.3
            SequentialAnimation on opacity {
                running: indicator.running && indicator.visible
                loops: Animation.Infinite
                PauseAnimation { duration: index * 160 }
                NumberAnimation { to: 1.0; duration: 240 }
                NumberAnimation { to: 0.3; duration: 240 }
                PauseAnimation { duration: (2 - index) * 160 }
            }
        }
    }
}
