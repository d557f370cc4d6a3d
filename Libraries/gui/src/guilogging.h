#pragma once
// The interface's logging category (defined with the rest of the family in core).

#include "ulvo/logging.h"

Q_DECLARE_LOGGING_CATEGORY(log_vantor_gui)
