import QtQuick 2.15

// A foreground menu placed at its origin and kept inside the window.
ULVOForegroundLayerMenuBase {
    id: menu

    function place() {
        var c = foregroundLayerMenuContent
        var w = mainWindow()
        if (!c || !w || !foregroundLayer) return
        var p = menu.mapToItem(w, menuOrigin.x, menuOrigin.y)
        var x = Math.max(0, p.x)
        var y = Math.max(0, p.y)
        var cw = c.width * contentScaleFactor
        var ch = c.height * contentScaleFactor
        if (x + cw > foregroundLayer.width) x = Math.max(0, foregroundLayer.width - cw)
        if (y + ch > foregroundLayer.height) y = Math.max(0, foregroundLayer.height - ch)
        c.x = x
        c.y = y
        show()
    }
    onForegroundLayerMenuContentReady: place()
}
