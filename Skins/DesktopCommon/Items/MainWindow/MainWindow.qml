import QtQuick 2.5
import QtQuick.Window 2.2
import QtGraphicalEffects 1.0
import ulvoQuick 1.0
import "../../Scheme"
import "../../Scheme/KeyColors.js" as KeyColors
import "../Tooltip"
import "../../Components/MessageBoxes"
import "../../Components/Analytics"
import "../../../Common/Items"

// The desktop skins' main window: the main layout (the items a skin puts
// inside) within the margin, blurred while a dialog is open, the dialogs and message boxes,
// the debug overlays ("-showActiveFocus", "-showDimensionInfo") and the
// tooltip layer on top. Key presses and releases go to the shortcuts.
ULVOMainWindow {
    id: mainWindow

    property bool allowScalling: false
    readonly property int baseWidth: 1280
    readonly property int baseHeight: 711
    property int margin: 3
    property int maximumPerformanceDataLabelLength: 30
    readonly property real scaleFactor: allowScalling ? Math.min(width / baseWidth, height / baseHeight) : 1.0
    readonly property bool aaaEnabled: Vantor.hasCommandLineArgument("-aaa")
    readonly property bool showActiveFocus: Vantor.hasCommandLineArgument("-showActiveFocus")
    readonly property bool showDimensionInfo: Vantor.hasCommandLineArgument("-showDimensionInfo")
    readonly property var keyColors: KeyColors.colors
    readonly property var midiDevices: Vantor.getProperty("/Client/Assignments/MidiDevices")
    property bool midiDeviceConnected: midiDevices && midiDevices.translator ? midiDevices.translator.numEntries > 0 : false
    property var deckOrder: [1, 2, 3, 4]
    property Item shortCuts: null
    property alias analytics: analyticsItem
    default property alias layoutContent: layoutArea.data
    readonly property alias mainLayout: layoutArea
    readonly property alias messageBoxes: boxes
    readonly property bool dialogOpen: unsupportedStorage.opened || deviceCorruption.opened || traktorErrors.opened
                                       || deviceEject.opened || quitBox.opened || quitBox.busyDialog.opened
                                       || optimizingFailed.opened || jobFailed.opened || improperEject.opened
                                       || updateAvailable.opened || fileLoadError.opened || zvxExport.opened
                                       || iTunesNotFound.opened || rekordBoxImport.opened || deckPicker.opened
                                       || analyticsItem.optInBox.opened

    // The colour of a musical key, by the script root's key index.
    function keyColor(key) {
        return KeyColors.forIndex(Vantor.getKeyIndex(key))
    }

    objectName: "ULVODJMainWindow"
    width: baseWidth
    height: baseHeight
    focus: true

    Keys.onPressed: if (shortCuts) shortCuts.keyPressed(event)
    Keys.onReleased: if (shortCuts) shortCuts.keyReleased(event)

    onShortCutsChanged: if (shortCuts) shortCuts.enabled = Qt.binding(function() { return !mainWindow.dialogOpen })

    // The window's close waits for the quit box while its answer matters;
    // the quit shortcut always asks.
    Connections {
        target: typeof VantorGUI !== "undefined" ? VantorGUI : null
        ignoreUnknownSignals: true
        function onQuitRequested(request) { request.held = quitBox.holdsClose() }
    }
    Connections {
        target: mainWindow.shortCuts ? mainWindow.shortCuts.quit : null
        ignoreUnknownSignals: true
        function onActivated() { quitBox.request() }
    }

    AMainWindow { id: look }

    Rectangle {
        id: background
        anchors.fill: parent
        color: look.background
    }

    Item {
        id: layoutArea
        objectName: "mainLayout"
        anchors.fill: parent
        anchors.margins: mainWindow.margin
    }

    FastBlur {
        id: blur
        objectName: "dialogBlur"
        anchors.fill: layoutArea
        source: layoutArea
        radius: mainWindow.dialogOpen ? 10 : 0
        visible: radius > 0
        Behavior on radius {
            NumberAnimation { duration: mainWindow.dialogOpen ? 100 : 75 }
        }
    }

    Item {
        id: boxes
        objectName: "messageBoxes"
        anchors.fill: parent
        z: 100

        DeviceEjectDialog { id: deviceEject }
        UnsupportedStorageDeviceDetectedMessageBox { id: unsupportedStorage }
        ImproperDeviceEjectMessageBox { id: improperEject }
        JobFailedMessageBox { id: jobFailed }
        FileLoadErrorMessageBox { id: fileLoadError }
        FailureWhileOptimizingDatabasesMessageBox { id: optimizingFailed }
        DeviceCorruptionMessageBox { id: deviceCorruption }
        UpdateAvailableMessageBox { id: updateAvailable }
        ITunesDatabaseNotFoundMessageBox { id: iTunesNotFound }
        TraktorErrorMessageBoxes { id: traktorErrors }
        QuitMessageBox { id: quitBox }
        ZvxExportMessageBox { id: zvxExport }
        RekordBoxImportMessageBox { id: rekordBoxImport }
        RemoteDeckPicker { id: deckPicker }
        SystemTestInfo {}
        Analytics {
            id: analyticsItem
            anchors.fill: parent
        }
    }

    Rectangle {
        id: activeFocusFrame
        objectName: "activeFocusFrame"
        readonly property Item target: mainWindow.showActiveFocus && Window.activeFocusItem ? Window.activeFocusItem : null
        readonly property point origin: target ? target.mapToItem(mainWindow, 0, 0) : Qt.point(0, 0)
        visible: target !== null
        x: origin.x
        y: origin.y
        width: target ? target.width : 0
        height: target ? target.height : 0
        color: "transparent"
        border.color: "red"
        border.width: 1
        z: 1500
    }

    Rectangle {
        objectName: "dimensionInfo"
        visible: mainWindow.showDimensionInfo
        anchors.right: parent.right
        anchors.top: parent.top
        width: dimensionText.implicitWidth + 8
        height: dimensionText.implicitHeight + 4
        color: "#cc000000"
        z: 1500
        Text {
            id: dimensionText
            objectName: "dimensionText"
            anchors.centerIn: parent
            text: mainWindow.width + " x " + mainWindow.height
            color: "white"
            font.pixelSize: 11
        }
    }

    TooltipLayer {}
}
