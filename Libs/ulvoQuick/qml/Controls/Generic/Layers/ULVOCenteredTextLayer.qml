import QtQuick 2.15

// The parent's property text, centred.
ULVOTextLayer { horizontalAlignment: Text.AlignHCenter }
