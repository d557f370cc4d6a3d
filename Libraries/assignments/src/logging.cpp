#include "assignments/logging.h"

namespace ulvoAssignments
{

Q_LOGGING_CATEGORY(assignmentsCategory, "ulvo.assignments", QtWarningMsg)
Q_LOGGING_CATEGORY(midiThreadCategory, "ulvo.assignments.midithread", QtWarningMsg)
Q_LOGGING_CATEGORY(deviceAdapterCategory, "ulvo.assignments.deviceadapter", QtWarningMsg)

const QLoggingCategory& log_ulvo_assignments()
{
    return assignmentsCategory();
}

const QLoggingCategory& log_ulvo_assignments_midithread()
{
    return midiThreadCategory();
}

const QLoggingCategory& log_ulvo_assignments_deviceadapter()
{
    return deviceAdapterCategory();
}

} // namespace ulvoAssignments
