// A skin that asks the script root and prints each answer as a line
// "check <name>: <answer>", then requests the quit.
import QtQuick 2.15

Item {
    function report(name, value) {
        console.warn("check " + name + ": " + value)
    }

    Component.onCompleted: {
        report("createProperty", Vantor.createProperty("x", false, 8))
        report("createProperty again", Vantor.createProperty("x", false, 8))
        report("createProperty with a slash", Vantor.createProperty("a/b", false, 8))
        report("getProperty twice", Vantor.getProperty("/GUI/Scripted/x") === Vantor.getProperty("/GUI/Scripted/x"))
        report("getProperty without slash", Vantor.getProperty("GUI/Scripted/x"))
        var name = Vantor.getProperty("/Configuration/Name").translator
        var before = name.string
        name.string = "Changed"
        report("configuration name kept", name.string === before && Vantor.configurationName() === before)
        report("operating system", Vantor.getOperatingSystem())
        Vantor.quit()
        report("quit requested", Vantor.getProperty("/Client/Quit").translator.state)
    }
}
