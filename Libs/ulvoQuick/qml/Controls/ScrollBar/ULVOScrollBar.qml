import QtQuick 2.15

// A scroll bar of a Flickable: the handle follows the view, dragging or clicking scrolls it.
MouseArea {
    id: bar

    property Flickable delegate: null
    property real margin: 1
    property real minimumHandleSize: 20
    property int orientation: Qt.Vertical
    property alias handleObject: handle
    readonly property bool dragging: handleArea.pressed
    property real horizontalHandleDragMargin: 0
    property real verticalHandleDragMargin: 0
    property bool handleEnabled: enabled

    readonly property bool vertical: orientation === Qt.Vertical
    readonly property real barLength: vertical ? height : width
    readonly property real thickness: vertical ? width : height
    readonly property real visibleRatio: delegate ? (vertical ? delegate.visibleArea.heightRatio : delegate.visibleArea.widthRatio) : 1
    readonly property real visiblePosition: delegate ? (vertical ? delegate.visibleArea.yPosition : delegate.visibleArea.xPosition) : 0
    readonly property real handleLength: Math.max(minimumHandleSize, visibleRatio * (barLength - 2 * margin))
    readonly property real dragSpace: barLength - handleLength - 2 * margin
    readonly property real contentLength: delegate ? (vertical ? delegate.contentHeight : delegate.contentWidth) : 0
    readonly property real viewLength: delegate ? (vertical ? delegate.height : delegate.width) : 0
    readonly property real scrollRange: Math.max(0, contentLength - viewLength)
    readonly property real followPosition: visibleRatio < 1
        ? Math.max(margin, Math.min(margin + dragSpace, (visiblePosition / (1 - visibleRatio)) * dragSpace + margin)) : margin

    hoverEnabled: true
    visible: visibleRatio >= 0 && visibleRatio < 1

    function setContentPosition(p) {
        if (!delegate) return
        if (vertical) delegate.contentY = p
        else delegate.contentX = p
    }
    function scrollToHandleCentre(centre) {
        if (dragSpace <= 0) return
        var f = Math.max(0, Math.min(1, (centre - (handleLength / 2 + margin)) / dragSpace))
        setContentPosition(f * scrollRange)
    }
    onClicked: {
        var pos = vertical ? mouse.y : mouse.x
        if (pos <= thickness) setContentPosition(0)
        else if (pos >= barLength - thickness) setContentPosition(scrollRange)
        else scrollToHandleCentre(pos)
    }
    onWheel: {
        if (!delegate) return
        var current = vertical ? delegate.contentY : delegate.contentX
        var d = vertical ? wheel.angleDelta.y : (wheel.angleDelta.x !== 0 ? wheel.angleDelta.x : wheel.angleDelta.y)
        setContentPosition(Math.max(0, Math.min(scrollRange, current - d)))
    }

    Item {
        id: handle
        x: bar.vertical ? 0 : (handleArea.pressed ? x : bar.followPosition)
        y: bar.vertical ? (handleArea.pressed ? y : bar.followPosition) : 0
        width: bar.vertical ? bar.width : bar.handleLength
        height: bar.vertical ? bar.handleLength : bar.height
        MouseArea {
            id: handleArea
            anchors.fill: parent
            anchors.leftMargin: -bar.horizontalHandleDragMargin
            anchors.rightMargin: -bar.horizontalHandleDragMargin
            anchors.topMargin: -bar.verticalHandleDragMargin
            anchors.bottomMargin: -bar.verticalHandleDragMargin
            enabled: bar.handleEnabled
            drag.target: handle
            drag.axis: bar.vertical ? Drag.YAxis : Drag.XAxis
            drag.minimumX: bar.margin
            drag.maximumX: bar.margin + Math.max(0, bar.dragSpace)
            drag.minimumY: bar.margin
            drag.maximumY: bar.margin + Math.max(0, bar.dragSpace)
            onPositionChanged: if (pressed) bar.scrollToHandleCentre((bar.vertical ? handle.y : handle.x) + bar.handleLength / 2)
        }
    }
}
