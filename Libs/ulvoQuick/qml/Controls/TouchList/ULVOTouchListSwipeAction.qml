import QtQuick 2.15

// The visible swipe action of a touch list row; the row drives it.
Item {
    objectName: "ULVOTouchListSwipeAction"
}
