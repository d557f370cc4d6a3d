#include "network/discovery/warningthrottle.h"

#include "network/networklogging.h"

namespace ulvoDiscoverer
{

WarningThrottle::WarningThrottle(QString what, QObject* parent)
    : QObject(parent)
    , m_what(std::move(what))
{
    m_period.setSingleShot(true);
    m_period.setInterval(kPeriodMs);
    connect(&m_period, &QTimer::timeout, this, &WarningThrottle::flush);
}

bool WarningThrottle::admit()
{
    if (!m_period.isActive()) {
        m_period.start();
        return true;
    }
    ++m_count;
    return false;
}

void WarningThrottle::flush()
{
    // A second without occurrences ends the period: the next one is logged in full.
    if (m_count == 0)
        return;
    qCWarning(log_ulvo_discoverer).noquote() << "Ignored" << m_count << m_what;
    m_count = 0;
    m_period.start();
}

} // namespace ulvoDiscoverer
