#pragma once
// The library services' logging categories. "ulvo.library" is the area's own
// (librarylogging.cpp); the others belong to the program's family, defined in
// core.

#include "ulvo/logging.h"

// Library access, track objects, the browser's controllers and models.
Q_DECLARE_LOGGING_CATEGORY(log_library)

Q_DECLARE_LOGGING_CATEGORY(log_vantor_analysis)
Q_DECLARE_LOGGING_CATEGORY(log_vantor_database_model)
Q_DECLARE_LOGGING_CATEGORY(log_vantor_database_abstractmodel_translate)
Q_DECLARE_LOGGING_CATEGORY(log_vantor_librarian)
