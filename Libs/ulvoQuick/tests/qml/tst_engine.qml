import QtQuick 2.15
import QtTest 1.2
import StateMap 1.0
import ulvoQuick 1.0

// What the runner gives every engine beside the module.
TestCase {
    name: "quicktestEngine"

    function test_stateMapIsThere() {
        verify(TestStateMap !== undefined && TestStateMap !== null)
    }
}
