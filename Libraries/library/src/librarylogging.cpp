#include "library/librarylogging.h"

Q_LOGGING_CATEGORY(log_library, "ulvo.library", QtWarningMsg)
