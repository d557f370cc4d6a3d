#include "ulvoquicklogging.h"

const QLoggingCategory& log_quick()
{
    static const QLoggingCategory category("ulvo.quick", QtWarningMsg);
    return category;
}

namespace
{

// Announces the category when the library is loaded (seen only with its debug output on).
const bool s_announced = [] {
    qCDebug(log_quick) << "init" << log_quick().categoryName();
    return true;
}();

} // namespace
