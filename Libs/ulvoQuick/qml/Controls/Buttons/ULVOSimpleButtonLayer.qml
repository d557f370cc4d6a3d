import QtQuick 2.15
import "Basic"

// Shows its content in every state.
ULVOBasicButtonLayer {
}
