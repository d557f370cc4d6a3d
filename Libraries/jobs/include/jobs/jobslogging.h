#pragma once
// The job framework's logging categories (defined with the rest of the family in core).

#include "ulvo/logging.h"

Q_DECLARE_LOGGING_CATEGORY(log_vantor_jobcontroller)
Q_DECLARE_LOGGING_CATEGORY(log_vantor_jobcontroller_idempotent)
