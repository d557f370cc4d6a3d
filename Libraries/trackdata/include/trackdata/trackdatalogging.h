#pragma once
// The track-data area's logging categories. "ulvo.trackdata" is the area's own
// (trackdatalogging.cpp); the analysis category belongs to the program's
// family, defined in core.

#include "ulvo/logging.h"

// Stored columns and waveform blobs refused on reading.
Q_DECLARE_LOGGING_CATEGORY(log_trackdata)

Q_DECLARE_LOGGING_CATEGORY(log_vantor_analysis)
