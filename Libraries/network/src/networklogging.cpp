#include "network/networklogging.h"

Q_LOGGING_CATEGORY(log_ulvo_discoverer, "ulvo.discoverer", QtWarningMsg)

Q_LOGGING_CATEGORY(log_network, "ulvo.network", QtWarningMsg)
Q_LOGGING_CATEGORY(log_network_directory, "ulvo.network.directory", QtWarningMsg)
Q_LOGGING_CATEGORY(log_network_host, "ulvo.network.host", QtWarningMsg)
Q_LOGGING_CATEGORY(log_network_service, "ulvo.network.service", QtWarningMsg)
Q_LOGGING_CATEGORY(log_network_service_packetstream, "ulvo.network.service.packetstream", QtWarningMsg)
Q_LOGGING_CATEGORY(log_network_service_timecontroller, "ulvo.network.service.timecontroller", QtWarningMsg)
Q_LOGGING_CATEGORY(log_network_server, "ulvo.network.server", QtWarningMsg)
Q_LOGGING_CATEGORY(log_network_connection, "ulvo.network.connection", QtWarningMsg)
Q_LOGGING_CATEGORY(log_network_threadindicator, "ulvo.network.threadindicator", QtWarningMsg)

namespace ulvo
{

void announceNetworkLoggingCategories()
{
    using Accessor = const QLoggingCategory& (*)();
    static const Accessor accessors[] = {
        &log_ulvo_discoverer,
        &log_network,
        &log_network_directory,
        &log_network_host,
        &log_network_service,
        &log_network_service_packetstream,
        &log_network_service_timecontroller,
        &log_network_server,
        &log_network_connection,
        &log_network_threadindicator,
    };
    for (Accessor accessor : accessors) {
        const QLoggingCategory& category = accessor();
        if (category.isDebugEnabled())
            qCDebug(accessor) << "init" << category.categoryName();
    }
}

namespace
{
const bool s_networkCategoriesAnnounced = (announceNetworkLoggingCategories(), true);
} // namespace

} // namespace ulvo
