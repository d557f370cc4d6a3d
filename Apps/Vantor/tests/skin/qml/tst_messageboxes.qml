import QtQuick 2.9
import QtTest 1.2
import "qrc:/Skins/DesktopCommon/Components/MessageBoxes"

// The message boxes' texts and order, on real properties; the librarian's
// signals come from a stand-in object with the controller's signatures.
Item {
    id: top
    width: 800
    height: 600

    QtObject {
        id: controller
        property bool isCleanupDatabasesInProgress: false
        signal corruptedDevicePathChanged(string devicePath, string deviceName)
        signal failureWhileOptimizingDatabases()
        signal unsupportedStorageDeviceDetected(string name)
        signal zvx7000DeviceIssueDetected(string names)
    }

    Component { id: fileLoadError; FileLoadErrorMessageBox { deckCount: 2 } }
    Component { id: corruption; DeviceCorruptionMessageBox { source: controller } }
    Component { id: optimizing; FailureWhileOptimizingDatabasesMessageBox { source: controller } }
    Component { id: unsupported; UnsupportedStorageDeviceDetectedMessageBox { source: controller } }
    Component { id: eject; DeviceEjectDialog {} }
    Component { id: jobFailed; JobFailedMessageBox { source: null } }
    Component { id: quit; QuitMessageBox { librarian: controller } }
    Component { id: zvx; ZvxExportMessageBox { source: null } }
    Component { id: quitDialog; QuitMessageBoxDialog {} }

    // Reads styled text back as the words it shows.
    TextEdit { id: rendered; visible: false; textFormat: TextEdit.RichText }

    TestCase {
        name: "MessageBoxes"
        when: windowShown

        function test_fileLoadErrors_data() {
            return [
                { tag: "FILE_DOES_NOT_EXIST", code: 3, text: "File unavailable." },
                { tag: "FILE_TOO_BIG", code: 2,
                  text: "This file is too large to load via network.<br>Load the track in the source player to play it." },
                { tag: "FAILED_TO_OPEN_LOCAL_FILE", code: 1, text: "Could not load via network." },
                { tag: "FAILED_TO_CREATE_READER", code: 4, text: "File may be corrupt or format is unsupported." },
                { tag: "READER_CREATION_TIMEOUT", code: 7, text: "Failed to open file within appropriate time." },
                { tag: "an unknown code", code: 6, text: "Unspecified Error" }
            ]
        }
        function test_fileLoadErrors(data) {
            var error = SkinState.integer("/Engine/Deck2/Track/ShowFileLoadError", 0, 0, 8)
            var box = createTemporaryObject(fileLoadError, top)
            verify(!box.opened)
            error.translator.unnormalized = data.code
            verify(box.opened)
            compare(box.message, "Failed to load track")
            compare(box.subMessage, data.text)
            box.close("OK")
            compare(error.translator.unnormalized, 0, "closing clears the code")
            verify(!box.opened)
        }

        function test_twoCorruptDrivesGiveTwoBoxesInTurn() {
            var box = createTemporaryObject(corruption, top)
            controller.corruptedDevicePathChanged("/media/a", "ALPHA")
            controller.corruptedDevicePathChanged("/media/b", "BETA")
            verify(box.opened)
            compare(box.message, "Database of ALPHA is corrupt and may not work properly.<br>Please reformat and rebuild this drive.")
            compare(box.pending, 1)
            box.close("OK")
            verify(box.opened)
            compare(box.message, "Database of BETA is corrupt and may not work properly.<br>Please reformat and rebuild this drive.")
            box.close("OK")
            verify(!box.opened)
            compare(box.pending, 0)
            controller.corruptedDevicePathChanged("/media/c", "")
            compare(box.message, "Database is corrupt and may not work properly.<br>Please reformat and rebuild this drive.")
        }

        function test_optimizationFailure() {
            var box = createTemporaryObject(optimizing, top)
            controller.failureWhileOptimizingDatabases()
            verify(box.opened)
            compare(box.message, "Failure while optimizing databases")
            compare(box.subMessage, "One ore more databases could not be optimized.")
            compare(box.buttons, ["OK"])
        }

        function test_unsupportedDrives() {
            var box = createTemporaryObject(unsupported, top)
            controller.unsupportedStorageDeviceDetected("STICK")
            controller.zvx7000DeviceIssueDetected("A, B")
            compare(box.message, "<b>STICK</b> is incompatible with Korvel Hardware")
            compare(box.subMessage, "Reformat the drive in FAT32 or ExFat to use.")
            box.close("OK")
            compare(box.message, "ZVX7000 Compatibility Warning")
            compare(box.subMessage, "The following drive(s) are not compatible with the ZVX7000: <b>A, B</b><br>Reformat the drive in FAT32 to use.")
        }

        function test_ejectingADriveWithALoadedTrack() {
            var base = "/Client/Librarian/DevicesController/"
            var name = SkinState.text(base + "NameOfDeviceBeingEjected", "STICK")
            var blocker = SkinState.integer(base + "EjectionBlocker", 0, 0, 15)
            var failed = SkinState.twoState(base + "EjectionFailed", false)
            var reason = SkinState.text(base + "EjectionFailureReason", "")
            var cancel = SkinState.trigger(base + "CancelEjection")
            var force = SkinState.twoState(base + "ForceEjection", false)
            var running = SkinState.twoState(base + "EjectionInProgress", false)
            var box = createTemporaryObject(eject, top)
            verify(!box.opened)
            running.translator.state = true
            verify(box.opened)
            compare(box.message, "Ejecting STICK")
            blocker.translator.unnormalized = 1 | 4
            compare(box.message, "STICK is currently in use. Ejecting it will:")
            verify(box.subMessage.indexOf("<li>unload Tracks</li>") >= 0)
            verify(box.subMessage.indexOf("<li>interrupt Analysis</li>") >= 0)
            verify(box.subMessage.indexOf("<li>interrupt Jobs</li>") < 0)
            compare(box.buttons, ["Cancel", "Eject anyway"])
            box.close("Eject anyway")
            compare(force.translator.state, true)
            failed.translator.state = true
            compare(box.message, "Ejecting STICK failed")
            compare(box.subMessage, "Please ensure no other programs are using it")
            compare(box.buttons, ["Ok"])
            // The reason follows, as it stands.
            reason.translator.string = "Error unmounting /dev/sdb1: target is <busy>"
            compare(box.subMessage,
                    "Please ensure no other programs are using it<br>Error unmounting /dev/sdb1: target is &lt;busy&gt;")
            // "Ok" ends the ejection that gave up.
            var cancels = 0
            var count = function() { if (cancel.translator.state) ++cancels }
            cancel.translator.stateChanged.connect(count)
            box.close("Ok")
            cancel.translator.stateChanged.disconnect(count)
            compare(cancels, 1)
            reason.translator.string = ""
            running.translator.state = false
            failed.translator.state = false
            verify(!box.opened)
        }

        function test_jobErrors() {
            var box = createTemporaryObject(jobFailed, top)
            var record = {}
            record[JobErrorKeyTitle] = "Copy failed"
            record[JobErrorKeyMessage] = "The drive is full."
            verify(box.show(JSON.stringify(record)))
            compare(box.message, "Copy failed")
            compare(box.subMessage, "The drive is full.")
            box.close("OK")
            verify(!box.show("{not json"))
            verify(!box.show("[1, 2]"))
            verify(!box.opened, "an unreadable error opens no box")
        }

        function test_quitAsksBeforeShuttingDown() {
            var box = createTemporaryObject(quit, top)
            controller.isCleanupDatabasesInProgress = true
            box.request()
            compare(box.message, "Unable to quit")
            compare(box.subMessage, "Database optimization in progress. This operation cannot be interrupted.")
            box.close("OK")
            controller.isCleanupDatabasesInProgress = false
            box.request()
            compare(box.message, "Do you want to quit?")
            compare(box.buttons, ["YES", "NO", "SHUTDOWN"])
            box.close("SHUTDOWN")
            verify(box.opened, "SHUTDOWN asks once more")
            compare(box.stage, "shutdown")
            compare(box.defaultButton, "NO")
            box.close("NO")
            verify(!box.opened)
        }

        function shown(styled) {
            rendered.text = styled
            return rendered.getText(0, rendered.length)
        }
        function child(item, name) {
            if (item.objectName === name)
                return item
            for (var i = 0; i < item.children.length; ++i) {
                var found = child(item.children[i], name)
                if (found)
                    return found
            }
            return null
        }

        // Drive, job and file names are shown as they stand, never as markup.
        function test_outsideNamesShowAsTheyStand_data() {
            return [
                { tag: "corrupt drive", part: "message", open: function(box, name) {
                    controller.corruptedDevicePathChanged("/media/x", name) }, make: corruption },
                { tag: "unsupported drive", part: "message", open: function(box, name) {
                    controller.unsupportedStorageDeviceDetected(name) }, make: unsupported },
                { tag: "drives the ZVX7000 cannot read", part: "subMessage", open: function(box, name) {
                    controller.zvx7000DeviceIssueDetected(name) }, make: unsupported },
                { tag: "job error title", part: "message", open: function(box, name) {
                    var record = {}
                    record[JobErrorKeyTitle] = name
                    record[JobErrorKeyMessage] = "m"
                    box.show(JSON.stringify(record)) }, make: jobFailed },
                { tag: "job error message", part: "subMessage", open: function(box, name) {
                    var record = {}
                    record[JobErrorKeyTitle] = "t"
                    record[JobErrorKeyMessage] = name
                    box.show(JSON.stringify(record)) }, make: jobFailed },
                { tag: "running job", part: "subMessage", open: function(box, name) {
                    box.jobs = [name]
                    box.open() }, make: quitDialog }
            ]
        }
        function test_outsideNamesShowAsTheyStand(data) {
            var name = "<img src=\"x\">A&B"
            var box = createTemporaryObject(data.make, top)
            data.open(box, name)
            verify(box.opened)
            var text = child(box, data.part)
            verify(text.text.indexOf("&lt;img src=\"x\"&gt;A&amp;B") >= 0, text.text)
            verify(shown(text.text).indexOf(name) >= 0, shown(text.text))
        }
        function test_ejectingADriveWithAMarkupName() {
            var base = "/Client/Librarian/DevicesController/"
            SkinState.text(base + "NameOfDeviceBeingEjected", "<b>A&B</b>")
            SkinState.integer(base + "EjectionBlocker", 0, 0, 15)
            SkinState.twoState(base + "EjectionFailed", false)
            var running = SkinState.twoState(base + "EjectionInProgress", false)
            var box = createTemporaryObject(eject, top)
            running.translator.state = true
            compare(shown(box.message), "Ejecting <b>A&B</b>")
            running.translator.state = false
            verify(!box.opened)
        }

        function test_zvxExportTexts() {
            var box = createTemporaryObject(zvx, top)
            compare(box.statusText(0, 1, 3), "1 unanalyzed track was not exported.<br>3 tracks are missing.")
            compare(box.statusText(0, 2, 1), "2 unanalyzed tracks were not exported.<br>1 track is missing.")
            verify(box.unanalyzedText(1).indexOf("There is 1 unanalyzed track on this drive.") === 0)
            verify(box.unanalyzedText(5).indexOf("There are 5 unanalyzed tracks on this drive.") === 0)
        }
    }
}
