import QtQuick 2.5
import ulvoQuick 1.0
import "../../Scheme"

// A place that takes drops: tracks dragged from the browser (their ids in
// the browser's list type) and files or folders from the desktop (URLs of
// the supported audio types, or folders). `accepts(mimeData)` may narrow
// that. While a fitting drag hovers, the area is outlined in the accent
// colour; a drop is handed on as `droppedTracks(ids, source, event)` or
// `droppedFiles(urls, event)`.
ULVODropZone {
    id: zone

    property var fileTypes: []
    property bool acceptTracks: true
    property bool acceptFiles: true
    property var accepts: null
    property bool highlight: true
    readonly property bool containsDrag: hovering
    property bool hovering: false
    property point position: Qt.point(0, 0)

    signal droppedTracks(var ids, string source, var event)
    signal droppedFiles(var urls, var event)

    function fits(event) {
        var data = event.mimeData ? event.mimeData.toVariant() : null
        if (!data)
            return false
        if (accepts && !accepts(data))
            return false
        if (acceptTracks && data[MimeTypeBrowser] !== undefined)
            return true
        var urls = data[MimeTypeSystemUriList]
        return acceptFiles && urls !== undefined && containsFileTypes(urls, fileTypes)
    }

    onDragEnter: {
        hovering = fits(event)
        position = Qt.point(event.x, event.y)
        event.accepted = hovering
        if (hovering)
            event.acceptProposedAction()
    }
    onDragMove: {
        position = Qt.point(event.x, event.y)
        event.accepted = hovering
        if (hovering)
            event.acceptProposedAction()
    }
    onDragLeave: hovering = false
    onDrop: {
        var wasHovering = hovering
        hovering = false
        position = Qt.point(event.x, event.y)
        var data = event.mimeData ? event.mimeData.toVariant() : null
        if (!wasHovering || !data)
            return
        event.acceptProposedAction()
        if (acceptTracks && data[MimeTypeBrowser] !== undefined) {
            var source = data[MimeTypeSource] !== undefined ? String(data[MimeTypeSource]) : ""
            droppedTracks(data[MimeTypeBrowser], source, event)
        } else {
            droppedFiles(data[MimeTypeSystemUriList], event)
        }
    }

    Rectangle {
        anchors.fill: parent
        visible: zone.highlight && zone.hovering
        color: Qt.rgba(AItems.accent.r, AItems.accent.g, AItems.accent.b, 0.10)
        border.color: AItems.accent
        border.width: 2
        radius: AItems.radius
        z: 50
    }
}
