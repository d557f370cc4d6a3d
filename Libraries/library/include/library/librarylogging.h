#pragma once
// The library services' logging categories (defined with the rest of the family in core).

#include "ulvo/logging.h"

Q_DECLARE_LOGGING_CATEGORY(log_vantor_analysis)
Q_DECLARE_LOGGING_CATEGORY(log_vantor_database)
Q_DECLARE_LOGGING_CATEGORY(log_vantor_database_model)
Q_DECLARE_LOGGING_CATEGORY(log_vantor_database_abstractmodel_translate)
Q_DECLARE_LOGGING_CATEGORY(log_vantor_librarian)
