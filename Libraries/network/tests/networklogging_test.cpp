#include "network/networklogging.h"

#include <gtest/gtest.h>

namespace
{

TEST(NetworkLogging, CategoriesAndTheirDefaultLevels)
{
    using Accessor = const QLoggingCategory& (*)();
    const std::pair<Accessor, const char*> categories[] = {
        { &log_ulvo_discoverer, "ulvo.discoverer" },
        { &log_network, "ulvo.network" },
        { &log_network_directory, "ulvo.network.directory" },
        { &log_network_host, "ulvo.network.host" },
        { &log_network_service, "ulvo.network.service" },
        { &log_network_service_packetstream, "ulvo.network.service.packetstream" },
        { &log_network_service_timecontroller, "ulvo.network.service.timecontroller" },
        { &log_network_server, "ulvo.network.server" },
        { &log_network_connection, "ulvo.network.connection" },
        { &log_network_threadindicator, "ulvo.network.threadindicator" },
    };
    for (const auto& [accessor, name] : categories) {
        const QLoggingCategory& category = accessor();
        EXPECT_STREQ(category.categoryName(), name);
        EXPECT_FALSE(category.isDebugEnabled()) << name;
        EXPECT_FALSE(category.isInfoEnabled()) << name;
        EXPECT_TRUE(category.isWarningEnabled()) << name;
        EXPECT_EQ(&accessor(), &category) << name; // one category per process
    }
}

} // namespace
