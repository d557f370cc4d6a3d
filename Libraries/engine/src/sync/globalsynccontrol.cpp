#include "engine/sync/globalsynccontrol.h"

#include "trackdata/beatgrid/tempolimits.h"

const double GlobalSyncControl::kMinUserEditableTempo = TempoLimits::kMinUserEditableTempo;
const double GlobalSyncControl::kMaxUserEditableTempo = TempoLimits::kMaxUserEditableTempo;
