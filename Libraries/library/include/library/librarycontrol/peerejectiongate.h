#pragma once
// Holds local drive releases back while a networked player ejects a drive:
// for 2000 ms after the last ejection a known peer announced (and after the
// gate was made). An announcement from a peer the exchange does not know,
// whose id is no canonical uuid (braces allowed), or whose drive name cannot
// stand as one path segment or holds "..", is ignored. Any thread.

#include <QString>

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>

class PeerEjectionGate
{
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    static constexpr std::chrono::milliseconds kHoldBack { 2000 };

    // `clock` stands in for the steady clock (tests).
    explicit PeerEjectionGate(Clock clock = {});

    // A peer announced the ejection of its drive `deviceName`. `peerId`: the
    // peer the announcement came from, as the transport knows its connection;
    // `known`: the peer is known to the exchange. The path of the peer's drive
    // ("net://<peer>/<deviceName>") when the announcement counts, else none.
    std::optional<QString> notePeerEjection(const QString& peerId, const QString& deviceName, bool known);
    // The milliseconds since the last counted announcement while they are
    // fewer than kHoldBack; none once a release may go ahead.
    std::optional<long long> holdingBackFor() const;

private:
    std::chrono::steady_clock::time_point now() const;

    Clock m_clock;
    mutable std::mutex m_mutex;
    std::chrono::steady_clock::time_point m_last;
};
