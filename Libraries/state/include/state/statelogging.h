#pragma once
// Logging categories of the state tree.

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(log_ulvo_statemap)
Q_DECLARE_LOGGING_CATEGORY(log_ulvo_statemap_channel)
Q_DECLARE_LOGGING_CATEGORY(log_ulvo_statemap_networkadapter)
Q_DECLARE_LOGGING_CATEGORY(log_ulvo_statemap_translator)
Q_DECLARE_LOGGING_CATEGORY(log_ulvo_statemap_threadawareproperty)

namespace ulvo
{
// Creates the state tree's categories and logs "init <name>" to each whose
// debug output is enabled. Runs once when the library is loaded.
void announceStateLoggingCategories();
} // namespace ulvo
