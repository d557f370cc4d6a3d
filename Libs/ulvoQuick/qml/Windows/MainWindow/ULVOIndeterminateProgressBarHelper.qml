import QtQuick 2.15

// Counts the indeterminate progress bars; their shared animation runs while any exist.
QtObject {
    id: helper
    property int progressBarCount: 0
    property real progress: 0
    property NumberAnimation animation: NumberAnimation {
        target: helper
        property: "progress"
        from: 0
        to: 1
        duration: 1000
        loops: Animation.Infinite
        running: helper.progressBarCount > 0
    }
}
