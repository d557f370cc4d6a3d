#include "network/addressutils.h"

#include <QHostAddress>
#include <QNetworkAddressEntry>
#include <QNetworkInterface>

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

bool isInSubnet(const QHostAddress& address, const QNetworkAddressEntry& entry)
{
    if (address.isNull() || entry.ip().isNull() || entry.netmask().isNull())
        return false;
    const Q_IPV6ADDR a = address.toIPv6Address();
    const Q_IPV6ADDR ip = entry.ip().toIPv6Address();
    const Q_IPV6ADDR mask = entry.netmask().toIPv6Address();
    for (std::size_t i = 0; i < sizeof(a.c); ++i) {
        if (((a.c[i] ^ ip.c[i]) & mask.c[i]) != 0)
            return false;
    }
    return true;
}

QList<QNetworkAddressEntry> localAddressEntries()
{
    QList<QNetworkAddressEntry> entries;
    for (const QNetworkInterface& interface : QNetworkInterface::allInterfaces())
        entries.append(interface.addressEntries());
    return entries;
}

bool isOneOf(const QHostAddress& address, const QList<QNetworkAddressEntry>& entries)
{
    for (const QNetworkAddressEntry& entry : entries) {
        if (compareAsIpv6(address, entry.ip()))
            return true;
    }
    return false;
}

} // namespace network
} // namespace qt
} // namespace ulvoUtils
