#include "network/addressutils.h"

#include <gtest/gtest.h>

#include <QHostAddress>

namespace
{

using ulvoUtils::qt::network::compareAsIpv6;

TEST(AddressUtils, AddressesComparedAsIpv6)
{
    EXPECT_TRUE(compareAsIpv6(QHostAddress("192.168.0.1"), QHostAddress("::ffff:192.168.0.1")));
    EXPECT_TRUE(compareAsIpv6(QHostAddress("10.0.0.1"), QHostAddress("10.0.0.1")));
    EXPECT_FALSE(compareAsIpv6(QHostAddress("192.168.0.1"), QHostAddress("192.168.0.2")));
    EXPECT_FALSE(compareAsIpv6(QHostAddress("::1"), QHostAddress("127.0.0.1")));
}

} // namespace
