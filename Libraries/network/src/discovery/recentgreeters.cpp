#include "network/discovery/recentgreeters.h"

#include <QRandomGenerator>

#include <algorithm>
#include <cstring>

namespace ulvoDiscoverer
{

namespace
{
constexpr std::size_t kWordBits = 64;

std::uint64_t mix(std::uint64_t x)
{
    // splitmix64's finaliser: every input bit reaches every output bit.
    x += 0x9e3779b97f4a7c15ULL;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
}
} // namespace

RecentGreeters::RecentGreeters()
    : m_key(QRandomGenerator::system()->generate64())
    , m_current(kBits / kWordBits, 0)
    , m_previous(kBits / kWordBits, 0)
{
    m_windowAge.start();
}

bool RecentGreeters::contains(const QUuid& uuid)
{
    advance();
    const Positions at = positions(uuid);
    return holds(m_current, at) || holds(m_previous, at);
}

void RecentGreeters::note(const QUuid& uuid)
{
    advance();
    for (const std::uint32_t bit : positions(uuid))
        m_current[bit / kWordBits] |= std::uint64_t(1) << (bit % kWordBits);
}

void RecentGreeters::advance()
{
    const qint64 age = m_windowAge.elapsed();
    if (age < kWindowMs)
        return;
    if (age < 2 * kWindowMs)
        m_current.swap(m_previous);
    else
        std::fill(m_previous.begin(), m_previous.end(), 0);
    std::fill(m_current.begin(), m_current.end(), 0);
    m_windowAge.start();
}

RecentGreeters::Positions RecentGreeters::positions(const QUuid& uuid) const
{
    std::uint64_t low = 0;
    static_assert(sizeof(uuid.data4) == sizeof(low));
    std::memcpy(&low, uuid.data4, sizeof(low));
    const std::uint64_t high = (std::uint64_t(uuid.data1) << 32) | (std::uint64_t(uuid.data2) << 16) | uuid.data3;
    const std::uint64_t first = mix(high ^ m_key);
    const std::uint64_t second = mix(low ^ first ^ (m_key << 1));
    constexpr std::uint32_t mask = kBits - 1;
    return { std::uint32_t(first) & mask, std::uint32_t(first >> 32) & mask, std::uint32_t(second) & mask,
        std::uint32_t(second >> 32) & mask };
}

bool RecentGreeters::holds(const Window& window, const Positions& at)
{
    return std::all_of(
        at.begin(), at.end(), [&](std::uint32_t bit) { return (window[bit / kWordBits] >> (bit % kWordBits)) & 1u; });
}

} // namespace ulvoDiscoverer
