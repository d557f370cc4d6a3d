#pragma once
// The logging category the sound engine writes to (defined in core).

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(log_vantor_engine)
