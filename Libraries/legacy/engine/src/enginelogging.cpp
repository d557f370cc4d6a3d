#include "legacy/engine/enginelogging.h"

Q_LOGGING_CATEGORY(log_legacy, "ulvo.legacy", QtWarningMsg)
