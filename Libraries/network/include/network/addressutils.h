#pragma once
// Comparison of peer addresses as the network layer sees them.

class QHostAddress;

namespace ulvoUtils
{
namespace qt
{
namespace network
{
// Equal once both are in IPv6 form: 192.168.0.1 equals ::ffff:192.168.0.1.
bool compareAsIpv6(const QHostAddress& a, const QHostAddress& b);
} // namespace network
} // namespace qt
} // namespace ulvoUtils
