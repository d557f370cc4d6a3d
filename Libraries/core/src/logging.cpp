#include "ulvo/logging.h"

Q_LOGGING_CATEGORY(log_vantor, "ulvo.vantor", QtWarningMsg)
Q_LOGGING_CATEGORY(log_vantor_location, "ulvo.vantor.location", QtWarningMsg)
Q_LOGGING_CATEGORY(log_vantor_gui, "ulvo.vantor.gui", QtWarningMsg)
Q_LOGGING_CATEGORY(log_vantor_analysis, "ulvo.vantor.analysis", QtWarningMsg)
Q_LOGGING_CATEGORY(log_vantor_database, "ulvo.vantor.database", QtWarningMsg)
Q_LOGGING_CATEGORY(log_vantor_serato, "ulvo.vantor.serato", QtWarningMsg)
Q_LOGGING_CATEGORY(log_vantor_traktor, "ulvo.vantor.traktor", QtWarningMsg)
Q_LOGGING_CATEGORY(log_vantor_rekordbox, "ulvo.vantor.rekordbox", QtWarningMsg)
Q_LOGGING_CATEGORY(log_vantor_database_rekordbox, "ulvo.vantor.database.rekordbox", QtWarningMsg)
Q_LOGGING_CATEGORY(log_vantor_database_model, "ulvo.vantor.database.model", QtWarningMsg)
Q_LOGGING_CATEGORY(
    log_vantor_database_abstractmodel_translate, "ulvo.vantor.database.abstractmodel.translate", QtWarningMsg)
Q_LOGGING_CATEGORY(log_vantor_database_packing, "ulvo.vantor.database.packing", QtWarningMsg)
Q_LOGGING_CATEGORY(log_vantor_database_packing_chronometry, "ulvo.vantor.database.packing.chronometry", QtWarningMsg)
Q_LOGGING_CATEGORY(log_vantor_database_collector, "ulvo.vantor.database.collector", QtWarningMsg)
Q_LOGGING_CATEGORY(log_vantor_controller_list, "ulvo.vantor.controller.list", QtWarningMsg)
Q_LOGGING_CATEGORY(log_vantor_controller_filetransfer, "ulvo.vantor.controller.filetransfer", QtWarningMsg)
Q_LOGGING_CATEGORY(
    log_vantor_controller_rekordbox_import_job, "ulvo.vantor.jobcontroller.rekordboximport", QtWarningMsg)
Q_LOGGING_CATEGORY(log_vantor_network, "ulvo.vantor.network", QtWarningMsg)
Q_LOGGING_CATEGORY(log_vantor_network_dhcpserver, "ulvo.vantor.network.dhcpserver", QtWarningMsg)
Q_LOGGING_CATEGORY(log_vantor_firmware_upgrade, "ulvo.vantor.firmware.upgrade", QtWarningMsg)
Q_LOGGING_CATEGORY(log_vantor_missingfiles, "ulvo.vantor.missingfiles", QtWarningMsg)
Q_LOGGING_CATEGORY(log_vantor_jobcontroller, "ulvo.vantor.jobcontroller", QtWarningMsg)
Q_LOGGING_CATEGORY(log_vantor_jobcontroller_idempotent, "ulvo.vantor.jobcontroller.idempontent", QtWarningMsg)
Q_LOGGING_CATEGORY(log_vantor_analytics, "ulvo.vantor.analytics", QtWarningMsg)
Q_LOGGING_CATEGORY(log_vantor_librarian, "ulvo.vantor.librarian", QtWarningMsg)
Q_LOGGING_CATEGORY(log_vantor_autoplaycontrol, "ulvo.vantor.autoplaycontrol", QtWarningMsg)
Q_LOGGING_CATEGORY(log_vantor_broadcast, "ulvo.vantor.broadcast", QtWarningMsg)
Q_LOGGING_CATEGORY(log_vantor_controller_itunes, "ulvo.vantor.controller.itunes", QtWarningMsg)
Q_LOGGING_CATEGORY(log_vantor_engine, "ulvo.vantor.engine", QtWarningMsg)
Q_LOGGING_CATEGORY(log_vantor_crash_report, "ulvo.vantor.crashreport", QtDebugMsg)
Q_LOGGING_CATEGORY(log_vantor_engine_trackdeck, "ulvo.vantor.engine.trackdeck", QtWarningMsg)
Q_LOGGING_CATEGORY(log_vantor_engine_playcuecontrol, "ulvo.vantor.engine.playcue", QtWarningMsg)
Q_LOGGING_CATEGORY(log_vantor_engine_playstatemachine, "ulvo.vantor.engine.playstatemachine", QtWarningMsg)
Q_LOGGING_CATEGORY(log_vantor_chrono_ui_frametoframetimes, "ulvo.vantor.chrono.ui.frametoframetimes", QtInfoMsg)
Q_LOGGING_CATEGORY(log_vantor_chrono_ui_framerendertimes, "ulvo.vantor.chrono.ui.framerendertimes", QtWarningMsg)
Q_LOGGING_CATEGORY(log_thread, "ulvo.thread", QtWarningMsg)

namespace ulvo
{

const std::vector<LoggingCategoryAccessor>& vantorLoggingCategories()
{
    static const std::vector<LoggingCategoryAccessor> accessors {
        &log_vantor,
        &log_vantor_location,
        &log_vantor_gui,
        &log_vantor_analysis,
        &log_vantor_database,
        &log_vantor_serato,
        &log_vantor_traktor,
        &log_vantor_rekordbox,
        &log_vantor_database_rekordbox,
        &log_vantor_database_model,
        &log_vantor_database_abstractmodel_translate,
        &log_vantor_database_packing,
        &log_vantor_database_packing_chronometry,
        &log_vantor_database_collector,
        &log_vantor_controller_list,
        &log_vantor_controller_filetransfer,
        &log_vantor_controller_rekordbox_import_job,
        &log_vantor_network,
        &log_vantor_network_dhcpserver,
        &log_vantor_firmware_upgrade,
        &log_vantor_missingfiles,
        &log_vantor_jobcontroller,
        &log_vantor_jobcontroller_idempotent,
        &log_vantor_analytics,
        &log_vantor_librarian,
        &log_vantor_autoplaycontrol,
        &log_vantor_broadcast,
        &log_vantor_controller_itunes,
        &log_vantor_engine,
        &log_vantor_crash_report,
        &log_vantor_engine_trackdeck,
        &log_vantor_engine_playcuecontrol,
        &log_vantor_engine_playstatemachine,
        &log_vantor_chrono_ui_frametoframetimes,
        &log_vantor_chrono_ui_framerendertimes,
    };
    return accessors;
}

void announceLoggingCategories()
{
    for (LoggingCategoryAccessor accessor : vantorLoggingCategories()) {
        const QLoggingCategory& category = accessor();
        if (category.isDebugEnabled())
            qCDebug(accessor) << "init" << category.categoryName();
    }
}

} // namespace ulvo
