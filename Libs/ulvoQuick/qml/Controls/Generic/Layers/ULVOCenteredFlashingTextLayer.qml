import QtQuick 2.15

// The flashing text, centred.
ULVOFlashingTextLayer { horizontalAlignment: Text.AlignHCenter }
