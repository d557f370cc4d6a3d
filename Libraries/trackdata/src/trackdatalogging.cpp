#include "trackdata/trackdatalogging.h"

Q_LOGGING_CATEGORY(log_trackdata, "ulvo.trackdata", QtWarningMsg)
