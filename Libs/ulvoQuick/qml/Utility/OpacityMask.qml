// The graphical effects' opacity mask, reached through this module so that
// controls use it without importing the effects themselves.
import QtQuick 2.15
import QtGraphicalEffects 1.0 as Effects

Effects.OpacityMask {
}
