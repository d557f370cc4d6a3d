import QtQuick 2.15

// Usage statistics. While "/Client/Analytics/Enabled" is on, an
// AnalyticsPropertyObserver reports the session and the interface's times;
// switching it off ends the session. The consent question is asked once per
// installation.
Item {
    id: analytics

    readonly property string categoryUi: "UI"
    readonly property string variableQml: "Qml"
    readonly property var enabledProperty: Vantor.getProperty("/Client/Analytics/Enabled")
    readonly property bool reporting: enabledProperty && enabledProperty.translator
                                      ? enabledProperty.translator.state : false
    readonly property alias observer: loader.item

    function event(category, action, label, value) {
        if (loader.active && loader.item)
            loader.item.event(category, action, label, value)
    }

    function timing(category, variable, label, time) {
        if (loader.active && loader.item)
            loader.item.timing(category, variable, label, time)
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
