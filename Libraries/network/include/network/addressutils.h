#pragma once
// Comparison of peer addresses as the network layer sees them, and the
// subnet test by which the exchange picks pairs of local and peer addresses.

#include <QList>

class QHostAddress;
class QNetworkAddressEntry;

namespace ulvoUtils
{
namespace qt
{
namespace network
{
// Equal once both are in IPv6 form: 192.168.0.1 equals ::ffff:192.168.0.1.
bool compareAsIpv6(const QHostAddress& a, const QHostAddress& b);

// Whether `address` lies in the subnet of `entry`: neither the address nor
// the entry's address or netmask is null and, in their IPv6 forms,
// (address xor entry address) and netmask is zero in every byte.
bool isInSubnet(const QHostAddress& address, const QNetworkAddressEntry& entry);

// Every address entry of every interface of this machine, unfiltered, in
// interface and entry order.
QList<QNetworkAddressEntry> localAddressEntries();

// Whether `address` is the address of one of `entries`.
bool isOneOf(const QHostAddress& address, const QList<QNetworkAddressEntry>& entries);
} // namespace network
} // namespace qt
} // namespace ulvoUtils
