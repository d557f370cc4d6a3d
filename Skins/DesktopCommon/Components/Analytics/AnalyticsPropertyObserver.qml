import QtQuick 2.5

// One reporting session: "start" when created, the interface's loading time
// 3 s later, "end" when destroyed. Every hit is one form body written to
// "/Client/Analytics/Post", which the controller posts. Without a stored
// tracking identifier nothing is composed.
Item {
    id: observer

    readonly property string token: textOf("/Client/Analytics/Token")
    readonly property string uuid: textOf("/Client/Analytics/Uuid") || randomUuid()
    readonly property string userAgentString: textOf("/Client/Analytics/UserAgentString")
    readonly property string appVersion: textOf("/Client/Analytics/AppVersion")
    property double createdAt: 0

    function textOf(path) {
        var property = Vantor.getProperty(path)
        return property && property.translator && property.translator.string ? property.translator.string : ""
    }

    // 8-4-4-4-12 hexadecimal digits, each group from random four-digit pieces.
    function randomUuid() {
        function piece() {
            return (0x10000 + Math.floor(Math.random() * 0x10000)).toString(16).substring(1)
        }
        return piece() + piece() + "-" + piece() + "-" + piece() + "-" + piece() + "-" + piece() + piece() + piece()
    }

    function post(requestData) {
        var property = Vantor.getProperty("/Client/Analytics/Post")
        if (property && property.translator)
            property.translator.string = requestData
    }

    function buildRequest(hitData) {
        return "v=1"
                + "&tid=" + encodeURIComponent(token)
                + "&cid=" + encodeURIComponent(uuid)
                + "&an=" + encodeURIComponent(Qt.application.name)
                + "&aid=com.trelmark." + encodeURIComponent(Qt.application.name)
                + "&av=" + encodeURIComponent(appVersion)
                + "&ds=app"
                + "&ua=" + encodeURIComponent(userAgentString)
                + hitData
    }

    function send(hitData) {
        if (token.length === 0)
            return false
        post(buildRequest(hitData))
        return true
    }

    function event(category, action, label, value) {
        return send("&t=event"
                    + "&ec=" + encodeURIComponent(category)
                    + "&ea=" + encodeURIComponent(action)
                    + "&el=" + encodeURIComponent(label)
                    + "&ev=" + encodeURIComponent(value))
    }

    function timing(category, variable, time, label) {
        return send("&t=timing"
                    + "&utc=" + encodeURIComponent(category)
                    + "&utv=" + encodeURIComponent(variable)
                    + "&utt=" + encodeURIComponent(time)
                    + "&utl=" + encodeURIComponent(label))
    }

    function session(control) {
        return send("&t&sc=" + encodeURIComponent(control))
    }

    Component.onCompleted: {
        createdAt = Date.now()
        session("start")
    }

    Component.onDestruction: session("end")

    Timer {
        interval: 3000
        running: true
        repeat: false
        onTriggered: {
            var loadingTime = Vantor.getProperty("/GUI/UILoadingTime")
            observer.timing("UI", "Qml",
                            loadingTime && loadingTime.translator ? loadingTime.translator.unnormalized : 0,
                            "Loading Time")
        }
    }
}
