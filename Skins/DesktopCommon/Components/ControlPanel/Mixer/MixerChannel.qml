import QtQuick 2.5
import "../../../Items/Sliders"
import "../../../Scheme"

// One mixer channel: trim, the three EQ bands, the filter and the channel
// fader, each shown only where the engine publishes its property (the
// configuration decides which the mixer has).
Column {
    id: strip

    property int channel: 1
    readonly property string channelPath: "/Engine/Mixer/Channel" + channel

    function has(path) {
        var p = Vantor.getProperty(path)
        return p !== null && p.translatorType >= 0
    }

    objectName: "mixerChannel" + channel
    spacing: 2
    // A channel without any control of its own is left out.
    visible: has(channelPath + "/Volume/Level") || has(channelPath + "/Trim/Knob")
             || has(channelPath + "/Equalizer/EqHigh") || has(channelPath + "/DualFilter/Cutoff")

    Text {
        anchors.horizontalCenter: parent.horizontalCenter
        text: qsTr("CH %1").arg(strip.channel)
        color: AItems.textDim
        font.pixelSize: 11
        font.bold: true
    }
    Repeater {
        model: [
            { name: qsTr("TRIM"), path: "/Trim/Knob", centered: false },
            { name: qsTr("HI"), path: "/Equalizer/EqHigh", centered: true },
            { name: qsTr("MID"), path: "/Equalizer/EqMid", centered: true },
            { name: qsTr("LOW"), path: "/Equalizer/EqLow", centered: true },
            { name: qsTr("FILTER"), path: "/DualFilter/Cutoff", centered: true }
        ]
        Knob {
            anchors.horizontalCenter: parent.horizontalCenter
            visible: strip.has(path)
            height: visible ? 40 : 0
            path: strip.channelPath + modelData.path
            label: modelData.name
            centered: modelData.centered
        }
    }
    Fader {
        anchors.horizontalCenter: parent.horizontalCenter
        visible: strip.has(path)
        height: visible ? 80 : 0
        path: strip.channelPath + "/Volume/Level"
        tooltipTitle: qsTr("Channel %1 Volume").arg(strip.channel)
    }
}
