#pragma once
// Registration of the browser models' types with Qt.

// The track role and sort order meta-types, with stream operators that
// write each value as a 32-bit integer, so column sortings pass through
// queued calls and the settings store; and the tree models' callback data. Must run before the settings store
// is first read: a value read before is cached as unreadable. Runs once.
void registerModelMetaTypes();

// The proxy models as creatable QML types of the module Vantor 1.0. Runs once.
void registerModelQmlTypes();
