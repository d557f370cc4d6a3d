#pragma once
// The logging categories of the library jobs (defined with the rest of the family in core).

#include "ulvo/logging.h"

Q_DECLARE_LOGGING_CATEGORY(log_vantor_database)
Q_DECLARE_LOGGING_CATEGORY(log_vantor_database_collector)
Q_DECLARE_LOGGING_CATEGORY(log_vantor_database_packing)
Q_DECLARE_LOGGING_CATEGORY(log_vantor_missingfiles)
