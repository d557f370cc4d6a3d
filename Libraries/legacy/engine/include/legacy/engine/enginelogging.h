#pragma once
// The drive database's logging category, "ulvo.legacy", for its engine and
// its object layers alike (defined in enginelogging.cpp).

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(log_legacy)
