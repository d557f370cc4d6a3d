import QtQuick 2.15
import QtTest 1.15

// The drive list as a view sees it: rows by name, roles by their names.
TestCase {
    id: testCase
    name: "DeviceList"
    when: windowShown
    width: 200
    height: 300

    Column {
        Repeater {
            id: rows
            model: TestDrives.model
            delegate: Text {
                text: model.shortName
                property string drivePath: model.path
                property var sizeLimit: model.FileSizeLimit
                property int progress: model.migrationProgress
            }
        }
    }

    SignalSpy {
        id: counted
        target: TestDrives.model
        signalName: "numberOfDevicesChanged"
    }

    function names() {
        var listed = []
        for (var i = 0; i < rows.count; ++i)
            listed.push(rows.itemAt(i).text)
        return listed
    }

    function test_drivesListByNameAndGoWithOneCountChange() {
        var usb = { path: "/media/usb", name: "usb" }
        var backup = { path: "/media/Backup", name: "Backup" }
        var archive = { path: "/media/archive", name: "archive" }
        var second = { path: "/media/Backup2", name: "Backup" }
        verify(TestDrives.setLocalDrives([usb, backup, archive]))
        compare(names(), ["archive", "Backup", "usb"])
        compare(TestDrives.model.numberOfDevices, 3)
        compare(rows.itemAt(0).drivePath, "/media/archive")
        compare(rows.itemAt(0).progress, -1)
        verify(rows.itemAt(0).sizeLimit > 4294967295)

        verify(TestDrives.setLocalDrives([usb, backup, archive, second]))
        compare(rows.itemAt(2).drivePath, "/media/Backup2")

        counted.clear()
        verify(TestDrives.setLocalDrives([usb, archive, second]))
        compare(counted.count, 1)
        compare(names(), ["archive", "Backup", "usb"])
        compare(rows.itemAt(1).drivePath, "/media/Backup2")
    }
}
