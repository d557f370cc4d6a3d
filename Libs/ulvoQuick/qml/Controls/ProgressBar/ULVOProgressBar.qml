import QtQuick 2.15

// A progress bar of a property's value; -1 shows moving stripes.
Rectangle {
    id: bar

    property QtObject progressProp: null
    property real barPadding: 2
    property color progressBarColor: "white"
    property alias progressBar: fill
    readonly property real progress: progressProp && progressProp.translator && progressProp.translator.value !== undefined
        ? progressProp.translator.value : 0
    readonly property bool indeterminate: progress === -1
    property color indeterminateBarColor: "#505c86"
    property real indeterminateBarWidth: 15
    property bool counted: false
    readonly property var helper: typeof root !== "undefined" && root && root.indeterminateProgressBarHelper
        ? root.indeterminateProgressBarHelper : null

    height: 15
    color: "#3D3D3D"
    Behavior on opacity { NumberAnimation { duration: 150 } }

    function updateCount() {
        var want = indeterminate && helper !== null
        if (want === counted) return
        if (want) helper.progressBarCount++
        else if (helper) helper.progressBarCount--
        counted = want
    }
    onIndeterminateChanged: updateCount()
    onHelperChanged: updateCount()
    Component.onCompleted: updateCount()
    Component.onDestruction: if (counted && helper) helper.progressBarCount--

    Rectangle {
        id: fill
        x: bar.barPadding
        y: bar.barPadding
        height: bar.height - 2 * bar.barPadding
        width: bar.indeterminate ? bar.width - 2 * bar.barPadding
                                 : Math.max(0, Math.min(1, bar.progress)) * (bar.width - 2 * bar.barPadding)
        color: bar.indeterminate ? "transparent" : bar.progressBarColor
        clip: true
        Canvas {
            id: stripes
            visible: bar.indeterminate
            width: parent.width + 4 * bar.indeterminateBarWidth
            height: parent.height
            x: -2 * bar.indeterminateBarWidth * (bar.helper ? 1 - bar.helper.progress : 0)
            onPaint: {
                var ctx = getContext("2d")
                ctx.reset()
                ctx.fillStyle = bar.indeterminateBarColor
                ctx.transform(1, 0, -1, 1, 0, 0)
                for (var x = 0; x < width + height; x += 2 * bar.indeterminateBarWidth)
                    ctx.fillRect(x, 0, bar.indeterminateBarWidth, height)
            }
            onWidthChanged: requestPaint()
        }
    }
}
