#include "library/librarycontrol/peerejectiongate.h"

#include "network/nfs/ulvonfs.h"

#include <utility>

PeerEjectionGate::PeerEjectionGate(Clock clock)
    : m_clock(std::move(clock))
    , m_last(now())
{
}

std::chrono::steady_clock::time_point PeerEjectionGate::now() const
{
    return m_clock ? m_clock() : std::chrono::steady_clock::now();
}

std::optional<QString> PeerEjectionGate::notePeerEjection(const QString& peerId, const QString& deviceName, bool known)
{
    QString id = peerId;
    if (id.startsWith(QLatin1Char('{')) && id.endsWith(QLatin1Char('}')))
        id = id.mid(1, id.size() - 2);
    // Both become a path: the peer's root and one folder below it.
    if (!known || !ulvoNfs::isCanonicalUuid(id) || !ulvoNfs::isValidEntryName(deviceName)
        || deviceName.contains(QLatin1String("..")))
        return std::nullopt;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_last = now();
    }
    return QLatin1String(ulvoNfs::kUrlPrefix) + id + QLatin1Char('/') + deviceName;
}

std::optional<long long> PeerEjectionGate::holdingBackFor() const
{
    std::chrono::steady_clock::time_point last;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        last = m_last;
    }
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now() - last);
    if (elapsed >= kHoldBack)
        return std::nullopt;
    return elapsed.count();
}
