import QtQuick 2.5
import "../../Items/Dialog"

// A quit request that needs the user's answer. While the databases are
// optimised the program cannot quit; while it still works the choices of
// QuitMessageBoxDialog are offered; otherwise "Do you want to quit?". The
// computer is shut down ("SHUTDOWN") only after this box asked once more.
MessageBoxDialog {
    id: box

    property QtObject librarian: Vantor.librarianController
    property alias busyDialog: busy
    property string stage: ""

    function deckPlaying() {
        for (var deck = 1; deck <= 4; ++deck) {
            var play = Vantor.getProperty("/Engine/Deck" + deck + "/Play")
            if (play && play.translator && play.translator.state === true)
                return true
        }
        return false
    }
    function request() {
        if (librarian && librarian.isCleanupDatabasesInProgress) {
            stage = "optimizing"
            message = qsTr("Unable to quit")
            subMessage = qsTr("Database optimization in progress. This operation cannot be interrupted.")
            buttons = [qsTr("OK")]
            defaultButton = qsTr("OK")
            open()
            return
        }
        busy.playing = deckPlaying()
        if (busy.busy) {
            stage = "busy"
            busy.open()
            return
        }
        stage = "quit"
        message = qsTr("Do you want to quit?")
        subMessage = ""
        buttons = [qsTr("YES"), qsTr("NO"), qsTr("SHUTDOWN")]
        defaultButton = qsTr("YES")
        open()
    }
    function confirmShutdown() {
        stage = "shutdown"
        message = qsTr("Do you want to shut down the computer?")
        subMessage = ""
        buttons = [qsTr("YES"), qsTr("NO")]
        defaultButton = qsTr("NO")
        open()
    }

    objectName: "quitMessageBox"
    onClosed: {
        var was = stage
        stage = ""
        if (was === "quit" && button === qsTr("YES")) {
            Vantor.quit()
        } else if (was === "quit" && button === qsTr("SHUTDOWN")) {
            confirmShutdown()
        } else if (was === "shutdown" && button === qsTr("YES")) {
            Vantor.shutdownOS()
            Vantor.quit()
        }
    }

    QuitMessageBoxDialog {
        id: busy
        parent: box.parent
    }
}
