#pragma once
// The shell's logging categories (defined with the rest of the family in core).

#include "ulvo/logging.h"

Q_DECLARE_LOGGING_CATEGORY(log_vantor_gui)
Q_DECLARE_LOGGING_CATEGORY(log_vantor_crash_report)
Q_DECLARE_LOGGING_CATEGORY(log_vantor_analytics)
Q_DECLARE_LOGGING_CATEGORY(log_vantor_chrono_ui_frametoframetimes)
Q_DECLARE_LOGGING_CATEGORY(log_vantor_chrono_ui_framerendertimes)
Q_DECLARE_LOGGING_CATEGORY(log_vantor_controller_list)
// The browser's list trees, filter boxes and prepare list.
Q_DECLARE_LOGGING_CATEGORY(log_vantor_database)
