#pragma once
// The mapping engine's logging categories, each on from the warning level
// up (debug and info only when the logging rules switch them on).

#include <QLoggingCategory>

namespace ulvoAssignments
{

const QLoggingCategory& log_ulvo_assignments();
const QLoggingCategory& log_ulvo_assignments_midithread();
const QLoggingCategory& log_ulvo_assignments_deviceadapter();

} // namespace ulvoAssignments
