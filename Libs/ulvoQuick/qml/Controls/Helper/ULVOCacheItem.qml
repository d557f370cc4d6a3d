import QtQuick 2.15

// Switches the layer of its first child on or off by the main window's `cacheItems`.
Item {
    id: cache
    property bool useCache: typeof root !== "undefined" && root && root.cacheItems !== undefined ? root.cacheItems : false
    function apply() {
        if (children.length > 0 && children[0].layer)
            children[0].layer.enabled = useCache
    }
    onUseCacheChanged: apply()
    onChildrenChanged: apply()
    Component.onCompleted: apply()
}
