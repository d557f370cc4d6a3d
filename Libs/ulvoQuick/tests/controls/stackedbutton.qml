import QtQuick 2.15
import ulvoQuick 1.0

// A button with three stacked layers, without property (so "Inactive").
Rectangle {
    width: 80
    height: 40
    color: "black"
    ULVOToggleButton {
        x: 10; y: 5; width: 60; height: 30
        ULVOButtonLayer {
            content: Component {
                Rectangle {
                    radius: 4
                    property color upColor: "#2060a0"
                    property color downColor: "#40a0e0"
                    property color upHoverColor: "#3070b0"
                    property color downHoverColor: "#50b0f0"
                    property color inactiveColor: "#604020"
                }
            }
        }
        ULVOIconButtonLayer {
            content: Component { Rectangle { width: 20; height: 10; color: "white" } }
        }
        ULVOSimpleButtonLayer {
            content: Component { Rectangle { color: "transparent"; border.color: "#ffcc00"; border.width: 2 } }
        }
    }
}
