#pragma once
// The logging categories of the program, one accessor per area.
// Accessors return one process-wide category each and may be called from any
// thread, the audio thread included (after the first call they only return it).
//
// Every category of the "ulvo.vantor" family is defined in core (logging.cpp),
// so the whole family exists and is announced in one order when the program is
// loaded (the program's own static initialiser calls the announcement; the
// developer tools announce only when asked). This header declares only the family root and the categories core
// itself uses; each area declares the ones it uses in its own logging header.

#include <QLoggingCategory>

#include <utility>
#include <vector>

Q_DECLARE_LOGGING_CATEGORY(log_vantor)
Q_DECLARE_LOGGING_CATEGORY(log_thread)

namespace ulvo
{

// The accessors of the "ulvo.vantor" family, in announcement order.
using LoggingCategoryAccessor = const QLoggingCategory& (*)();
const std::vector<LoggingCategoryAccessor>& vantorLoggingCategories();

// Creates every category of the family and logs "init <name>" to each whose
// debug output is enabled. The program runs it once when it is loaded.
void announceLoggingCategories();

} // namespace ulvo
