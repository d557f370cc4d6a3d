#include "library/librarytrack/performancedataviewbases.h"

#include <QCryptographicHash>

QByteArray PerformanceDataViewBases::flag(bool value)
{
    return QByteArray(1, value ? '1' : '0');
}

bool PerformanceDataViewBases::differs(Part part, const QByteArray& view) const
{
    const QByteArray viewDigest = digest(view);
    const std::lock_guard<std::mutex> lock(m_mutex);
    const std::optional<QByteArray>& base = m_digests[part];
    return !base || *base != viewDigest;
}

void PerformanceDataViewBases::take(Part part, const QByteArray& view)
{
    QByteArray viewDigest = digest(view);
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_digests[part] = std::move(viewDigest);
}

void PerformanceDataViewBases::forget(Part part)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_digests[part].reset();
}

QByteArray PerformanceDataViewBases::digest(const QByteArray& view)
{
    return QCryptographicHash::hash(view, QCryptographicHash::Sha1);
}
