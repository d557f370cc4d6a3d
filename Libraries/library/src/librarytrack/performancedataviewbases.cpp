#include "library/librarytrack/performancedataviewbases.h"

#include "librarian/perfdata/performancedata.h"

#include <QCryptographicHash>

namespace
{

QByteArray bytesOf(const librarian::ValueNullable<librarian::Bytes>& column)
{
    if (column.isNull() || column.getValue().empty())
        return {};
    const librarian::Bytes& bytes = column.getValue();
    return QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size()));
}

} // namespace

QByteArray PerformanceDataViewBases::flag(bool value)
{
    return QByteArray(1, value ? '1' : '0');
}

QByteArray PerformanceDataViewBases::columnOf(const librarian::PerformanceData& record, Part part)
{
    switch (part) {
    case TrackData:
        return bytesOf(record._trackData);
    case IsAnalyzed:
        return flag(record._isAnalyzed.getValue());
    case IsRendered:
        return flag(record._isRendered.getValue());
    case BeatData:
        return bytesOf(record._beatData);
    case HighResolutionWaveForm:
        return bytesOf(record._highResolutionWaveFormData);
    case OverviewWaveForm:
        return bytesOf(record._overviewWaveFormData);
    case QuickCues:
        return bytesOf(record._quickCues);
    case Loops:
        return bytesOf(record._loops);
    case PartCount:
        break;
    }
    return {};
}

bool PerformanceDataViewBases::differs(Part part, const QByteArray& view) const
{
    return differsFrom(m_digests, part, view);
}

void PerformanceDataViewBases::take(Part part, const QByteArray& view)
{
    store(m_digests, part, view);
}

void PerformanceDataViewBases::forget(Part part)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_digests[part].reset();
}

bool PerformanceDataViewBases::columnDiffers(Part part, const QByteArray& column) const
{
    return differsFrom(m_columnDigests, part, column);
}

void PerformanceDataViewBases::takeColumn(Part part, const QByteArray& column)
{
    store(m_columnDigests, part, column);
}

bool PerformanceDataViewBases::differsFrom(const Digests& bases, Part part, const QByteArray& bytes) const
{
    const QByteArray bytesDigest = digest(bytes);
    const std::lock_guard<std::mutex> lock(m_mutex);
    const std::optional<QByteArray>& base = bases[part];
    return !base || *base != bytesDigest;
}

void PerformanceDataViewBases::store(Digests& bases, Part part, const QByteArray& bytes)
{
    QByteArray bytesDigest = digest(bytes);
    const std::lock_guard<std::mutex> lock(m_mutex);
    bases[part] = std::move(bytesDigest);
}

QByteArray PerformanceDataViewBases::digest(const QByteArray& view)
{
    return QCryptographicHash::hash(view, QCryptographicHash::Sha1);
}
