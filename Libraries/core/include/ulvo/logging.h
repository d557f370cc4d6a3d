#pragma once
// The logging categories of the program, one accessor per area.
// Accessors return one process-wide category each and may be called from any
// thread, the audio thread included (after the first call they only return it).

#include <QLoggingCategory>

#include <utility>
#include <vector>

Q_DECLARE_LOGGING_CATEGORY(log_vantor)
Q_DECLARE_LOGGING_CATEGORY(log_vantor_location)
Q_DECLARE_LOGGING_CATEGORY(log_vantor_gui)
Q_DECLARE_LOGGING_CATEGORY(log_vantor_analysis)
Q_DECLARE_LOGGING_CATEGORY(log_vantor_database)
Q_DECLARE_LOGGING_CATEGORY(log_vantor_serato)
Q_DECLARE_LOGGING_CATEGORY(log_vantor_traktor)
Q_DECLARE_LOGGING_CATEGORY(log_vantor_rekordbox)
Q_DECLARE_LOGGING_CATEGORY(log_vantor_database_model)
Q_DECLARE_LOGGING_CATEGORY(log_vantor_database_packing)
Q_DECLARE_LOGGING_CATEGORY(log_vantor_database_packing_chronometry)
Q_DECLARE_LOGGING_CATEGORY(log_vantor_database_collector)
Q_DECLARE_LOGGING_CATEGORY(log_vantor_controller_list)
Q_DECLARE_LOGGING_CATEGORY(log_vantor_controller_filetransfer)
Q_DECLARE_LOGGING_CATEGORY(log_vantor_controller_rekordbox_import_job)
Q_DECLARE_LOGGING_CATEGORY(log_vantor_network)
Q_DECLARE_LOGGING_CATEGORY(log_vantor_network_dhcpserver)
Q_DECLARE_LOGGING_CATEGORY(log_vantor_firmware_upgrade)
Q_DECLARE_LOGGING_CATEGORY(log_vantor_missingfiles)
Q_DECLARE_LOGGING_CATEGORY(log_vantor_jobcontroller)
Q_DECLARE_LOGGING_CATEGORY(log_vantor_jobcontroller_idempotent)
Q_DECLARE_LOGGING_CATEGORY(log_vantor_analytics)
Q_DECLARE_LOGGING_CATEGORY(log_vantor_librarian)
Q_DECLARE_LOGGING_CATEGORY(log_vantor_autoplaycontrol)
Q_DECLARE_LOGGING_CATEGORY(log_vantor_broadcast)
Q_DECLARE_LOGGING_CATEGORY(log_vantor_controller_itunes)
Q_DECLARE_LOGGING_CATEGORY(log_vantor_engine)
Q_DECLARE_LOGGING_CATEGORY(log_vantor_crash_report)
Q_DECLARE_LOGGING_CATEGORY(log_vantor_engine_trackdeck)
Q_DECLARE_LOGGING_CATEGORY(log_vantor_engine_playcuecontrol)
Q_DECLARE_LOGGING_CATEGORY(log_vantor_chrono_ui_frametoframetimes)
Q_DECLARE_LOGGING_CATEGORY(log_vantor_chrono_ui_framerendertimes)
Q_DECLARE_LOGGING_CATEGORY(log_thread)

namespace ulvo
{

// The accessors of the "ulvo.vantor" family, in announcement order.
using LoggingCategoryAccessor = const QLoggingCategory& (*)();
const std::vector<LoggingCategoryAccessor>& vantorLoggingCategories();

// Creates every category of the family and logs "init <name>" to each whose
// debug output is enabled. Runs once when the program is loaded.
void announceLoggingCategories();

} // namespace ulvo
