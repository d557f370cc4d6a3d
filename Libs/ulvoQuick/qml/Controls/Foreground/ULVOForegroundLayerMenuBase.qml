import QtQuick 2.15

// A menu of a context: opens a foreground layer and its content while the context is open.
Item {
    id: menu

    property Component content: null
    property Item context: parent
    property point menuOrigin: Qt.point(0, 0)
    property bool closeOnWindowResize: true
    property bool closeWindowOnEscape: true
    property bool modal: false
    property bool asynchronously: false
    property Item foregroundLayer: null
    property Item foregroundLayerMenuContent: null
    property real contentScaleFactor: 1.0
    property real foregroundOpacity: 0.0

    signal foregroundLayerMenuContentReady()
    signal foregroundLayerMenuContentDestroyed()

    function show() { if (foregroundLayerMenuContent) foregroundLayerMenuContent.opacity = 1 }

    function mainWindow() { return typeof root !== "undefined" ? root : null }

    function build() {
        if (!content) {
            console.warn("Please assign a proper content")
            return
        }
        if (!enabled || foregroundLayer)
            return
        var w = mainWindow()
        if (!w) {
            console.warn("Please assign a proper content")
            return
        }
        var layer = w.openDialogWithProperties(Qt.resolvedUrl("ULVOForegroundLayer.qml"), false, null, { "modal": menu.modal })
        if (!layer)
            return
        foregroundLayer = layer
        layer.resized.connect(function() { if (menu.closeOnWindowResize && menu.context) menu.context.close("onResize") })
        layer.close.connect(function() { if (menu.context) menu.context.close("onClose") })
        layer.delayedClose.connect(function() { if (menu.context) menu.context.delayedClose() })
        layer.closeWithReason.connect(function(reason) {
            if (reason === "onEscapePressed" && !menu.closeWindowOnEscape)
                return
            if (menu.context) menu.context.close(reason)
        })
        var item = content.createObject(layer, { "scaleFactor": contentScaleFactor })
        if (!item) {
            destroyLayer("")
            return
        }
        foregroundLayerMenuContent = item
        item.Component.destruction.connect(menu.foregroundLayerMenuContentDestroyed)
        foregroundLayerMenuContentReady()
    }
    function destroyLayer(reason) {
        opacity = 0
        if (foregroundLayerMenuContent) {
            foregroundLayerMenuContent.aboutToClose(reason)
            foregroundLayerMenuContent = null
        }
        if (foregroundLayer) {
            var l = foregroundLayer
            foregroundLayer = null
            l.destroy()
        }
    }
    Connections {
        target: menu.context
        ignoreUnknownSignals: true
        function onMenuOpened() { menu.build() }
        function onMenuClosed(reason) { menu.destroyLayer(reason) }
    }
    Component.onDestruction: destroyLayer("onDestruction")
}
