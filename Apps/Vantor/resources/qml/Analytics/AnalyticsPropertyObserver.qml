import QtQuick 2.15

// One reporting session: "start" when created, the interface's loading time
// 3 s later, its life time and "end" when destroyed. Every hit is one form
// body written to "/Client/Analytics/Post", which the controller posts.
Item {
    id: observer

    // Used only when the controller publishes no token.
    readonly property string fallbackToken: "UA-00000000-0"
    readonly property string uuid: textOf("/Client/Analytics/Uuid") || randomUuid()
    readonly property string token: textOf("/Client/Analytics/Token") || fallbackToken
    readonly property string userAgentString: textOf("/Client/Analytics/UserAgentString")
    readonly property string appVersion: textOf("/Client/Analytics/AppVersion") || (Qt.application.version + "-x")
    property double createdAt: 0

    function textOf(path) {
        var property = Vantor.getProperty(path)
        return property && property.translator ? property.translator.string : ""
    }

    function randomUuid() {
        return "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx".replace(/x/g, function() {
            return Math.floor(Math.random() * 16).toString(16)
        })
    }

    function post(requestData, async) {
        var property = Vantor.getProperty("/Client/Analytics/Post")
        if (property && property.translator)
            property.translator.string = requestData
    }

    function buildRequest(eventData) {
        return "v=1"
                + "&tid=" + encodeURIComponent(token)
                + "&cid=" + encodeURIComponent(uuid)
                + "&an=" + Qt.application.name
                + "&aid=com.trelmark." + Qt.application.name
                + "&av=" + appVersion
                + "&ds=app"
                + "&ua=" + encodeURIComponent(userAgentString)
                + eventData
    }

    function event(category, action, label, value) {
        post(buildRequest("&t=event"
                          + "&ec=" + encodeURIComponent(category)
                          + "&ea=" + encodeURIComponent(action)
                          + "&el=" + encodeURIComponent(label)
                          + "&ev=" + encodeURIComponent(value)), true)
    }

    function timing(category, variable, label, time) {
        post(buildRequest("&t=timing"
                          + "&utc=" + encodeURIComponent(category)
                          + "&utv=" + encodeURIComponent(variable)
                          + "&utt=" + encodeURIComponent(time)
                          + "&utl=" + encodeURIComponent(label)), true)
    }

    function session(control) {
        post(buildRequest("&t&sc=" + encodeURIComponent(control)), true)
    }

    Component.onCompleted: {
        createdAt = Date.now()
        console.info("Analytics module enabled", uuid)
        session("start")
    }

    Component.onDestruction: {
        timing("UI", "Qml", "Life Time", Math.round(Date.now() - createdAt))
        console.info("Analytics module disabled")
        session("end")
    }

    Timer {
        interval: 3000
        running: true
        repeat: false
        onTriggered: {
            var loadingTime = Vantor.getProperty("/GUI/UILoadingTime")
            observer.timing("UI", "Qml", "Loading Time",
                            loadingTime && loadingTime.translator ? loadingTime.translator.unnormalized : 0)
        }
    }
}
