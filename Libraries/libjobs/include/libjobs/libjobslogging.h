#pragma once
// The logging categories of the library jobs. "ulvo.libjobs" is the area's own
// (libjobslogging.cpp); the others belong to the program's family, defined in
// core.

#include "ulvo/logging.h"

Q_DECLARE_LOGGING_CATEGORY(log_libjobs)

Q_DECLARE_LOGGING_CATEGORY(log_vantor_database_collector)
Q_DECLARE_LOGGING_CATEGORY(log_vantor_database_packing)
Q_DECLARE_LOGGING_CATEGORY(log_vantor_database_packing_chronometry)
Q_DECLARE_LOGGING_CATEGORY(log_vantor_missingfiles)
