#pragma once
// The track-data area's logging categories (defined with the rest of the family in core).

#include "ulvo/logging.h"

Q_DECLARE_LOGGING_CATEGORY(log_vantor_analysis)
Q_DECLARE_LOGGING_CATEGORY(log_vantor_database)
