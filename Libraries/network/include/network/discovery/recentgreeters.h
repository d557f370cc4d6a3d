#pragma once
// Which uuids greeted lately, in a fixed amount of memory however many
// uuids a network sends: two bit sets of one window each (a Bloom filter per
// window), the older forgotten when a new window begins. A uuid noted is
// recognised for at least one and at most two windows; one never noted is
// recognised by mistake about once in 15 000 while 20 000 other uuids a
// window arrive. Used on one thread.

#include <QElapsedTimer>
#include <QUuid>

#include <array>
#include <cstdint>
#include <vector>

namespace ulvoDiscoverer
{

class RecentGreeters
{
public:
    static constexpr qint64 kWindowMs = 2000;

    RecentGreeters();

    // Whether `uuid` was noted in this window or the one before.
    bool contains(const QUuid& uuid);
    void note(const QUuid& uuid);

private:
    static constexpr int kHashes = 4;
    static constexpr std::uint32_t kBits = 1u << 20;
    using Window = std::vector<std::uint64_t>;
    using Positions = std::array<std::uint32_t, kHashes>;

    // Begins new windows as time passes.
    void advance();
    // Keyed per instance, so nobody can pick uuids that collide with a given one.
    Positions positions(const QUuid& uuid) const;
    static bool holds(const Window& window, const Positions& at);

    const std::uint64_t m_key;
    Window m_current;
    Window m_previous;
    QElapsedTimer m_windowAge;
};

} // namespace ulvoDiscoverer
