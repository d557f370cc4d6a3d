#include "engine/sync/globalsynccontrol.h"

const double GlobalSyncControl::kMinUserEditableTempo = 30.0;
const double GlobalSyncControl::kMaxUserEditableTempo = 250.0;
