#include "libjobs/libjobslogging.h"

Q_LOGGING_CATEGORY(log_libjobs, "ulvo.libjobs", QtWarningMsg)
