#include "ulvosvglogging.h"

Q_LOGGING_CATEGORY(log_ulvo_svg, "ulvo.svg", QtWarningMsg)
