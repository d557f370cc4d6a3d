import QtQuick 2.5

// Usage statistics. While "/Client/Analytics/Enabled" is on, an
// AnalyticsPropertyObserver reports the session and the interface's times;
// switching it off ends the session. The consent question is asked while
// "/Client/Analytics/OptIn" is on.
Item {
    id: analytics

    readonly property string categoryUi: "UI"
    readonly property string variableQml: "Qml"
    readonly property var enabledProperty: Vantor.getProperty("/Client/Analytics/Enabled")
    readonly property bool reporting: enabledProperty && enabledProperty.translator
                                      ? enabledProperty.translator.state === true : false
    readonly property alias observer: loader.item
    readonly property alias optInBox: optIn

    function event(category, action, label, value) {
        if (loader.active && loader.item)
            loader.item.event(category, action, label, value)
    }

    function timing(category, variable, time, label) {
        if (loader.active && loader.item)
            loader.item.timing(category, variable, time, label)
    }

    Loader {
        id: loader
        active: analytics.reporting
        source: "AnalyticsPropertyObserver.qml"
    }

    OptInAnalyticsMessageBox {
        id: optIn
    }
}
