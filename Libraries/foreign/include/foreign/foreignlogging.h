#pragma once
// The logging categories the foreign libraries' code writes to (defined in
// core with the rest of the family).

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(log_vantor_database)
Q_DECLARE_LOGGING_CATEGORY(log_vantor_controller_itunes)
Q_DECLARE_LOGGING_CATEGORY(log_vantor_rekordbox)
Q_DECLARE_LOGGING_CATEGORY(log_vantor_traktor)
Q_DECLARE_LOGGING_CATEGORY(log_vantor_serato)
Q_DECLARE_LOGGING_CATEGORY(log_vantor_database_rekordbox)
Q_DECLARE_LOGGING_CATEGORY(log_vantor_controller_rekordbox_import_job)
