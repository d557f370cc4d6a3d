#pragma once
// The program's QML module "Vantor" 1.0 and the value types that queued
// signals, QVariants and QML properties carry. The application object calls
// both once, in this order, before the first QML engine exists; nothing else
// registers types into the module.

// The state tree's module, the module's item, model and controller types, the
// quit reasons and the shell's value types.
void patchQuick();
// The library's value types (records, collections, lists, devices, sortings).
void registerLibrarianTypes();
