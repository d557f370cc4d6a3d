#include "network/addressutils.h"

#include <QHostAddress>

#include <cstring>

namespace ulvoUtils
{
namespace qt
{
namespace network
{

bool compareAsIpv6(const QHostAddress& a, const QHostAddress& b)
{
    const Q_IPV6ADDR first = a.toIPv6Address();
    const Q_IPV6ADDR second = b.toIPv6Address();
    return std::memcmp(first.c, second.c, sizeof(first.c)) == 0;
}

} // namespace network
} // namespace qt
} // namespace ulvoUtils
