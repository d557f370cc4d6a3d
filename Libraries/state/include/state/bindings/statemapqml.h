#pragma once
// The QML module "StateMap" 1.0: the Qt types through which the interface
// reaches the state tree.

// Registers the state tree's meta-types and the module's QML types. The
// application calls it once at start-up, before a QML engine loads the interface.
void stateMapPatchQml();
