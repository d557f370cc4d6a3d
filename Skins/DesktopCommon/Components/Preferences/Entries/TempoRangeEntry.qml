import QtQuick 2.5
import "../../../Scheme"
import "../../../Items/Buttons"
import "../../../Items/Primitives"

// The range the analysis finds tempos in: its lowest and highest tempo,
// each stepped by the analyser's own decrease and increase actions.
EntryBase {
    id: entry
    property string base: "/Client/Librarian/Analyzer/"
    readonly property var minimum: Vantor.getProperty(base + "AnalysisRangeMinTempo")
    readonly property var maximum: Vantor.getProperty(base + "AnalysisRangeMaxTempo")

    function press(name) {
        var action = Vantor.getProperty(base + name)
        if (action && action.translator) {
            action.translator.state = true
            action.translator.state = false
        }
    }

    path: base + "AnalysisRangeMinTempo"
    controlWidth: 300
    Row {
        anchors.right: parent.right
        spacing: 4
        IconButton {
            objectName: "lowerMinimumTempo"
            icon: "sortDown"
            tooltipTitle: qsTr("Lower Minimum Tempo")
            onClicked: entry.press("AnalysisRangeMinTempoDecrease")
        }
        Label {
            objectName: "minimumTempo"
            width: 40
            height: 24
            horizontalAlignment: Text.AlignHCenter
            text: entry.minimum && entry.minimum.translator ? entry.minimum.translator.string : ""
            font.bold: true
        }
        IconButton {
            objectName: "raiseMinimumTempo"
            icon: "sortUp"
            tooltipTitle: qsTr("Raise Minimum Tempo")
            onClicked: entry.press("AnalysisRangeMinTempoIncrease")
        }
        Label {
            width: 30
            height: 24
            horizontalAlignment: Text.AlignHCenter
            text: "–"
        }
        IconButton {
            objectName: "lowerMaximumTempo"
            icon: "sortDown"
            tooltipTitle: qsTr("Lower Maximum Tempo")
            onClicked: entry.press("AnalysisRangeMaxTempoDecrease")
        }
        Label {
            objectName: "maximumTempo"
            width: 40
            height: 24
            horizontalAlignment: Text.AlignHCenter
            text: entry.maximum && entry.maximum.translator ? entry.maximum.translator.string : ""
            font.bold: true
        }
        IconButton {
            objectName: "raiseMaximumTempo"
            icon: "sortUp"
            tooltipTitle: qsTr("Raise Maximum Tempo")
            onClicked: entry.press("AnalysisRangeMaxTempoIncrease")
        }
        Label {
            height: 24
            text: qsTr("BPM")
            color: AItems.textDim
        }
    }
}
