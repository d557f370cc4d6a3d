#include "trackdata/waveform/waveformdata.h"

#include "support/bytecursor.h"
#include "trackdata/trackdatalogging.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

static_assert(std::is_trivially_copyable_v<TriBandRms> && std::is_trivially_copyable_v<WaveformBlockRms>,
    "waveform entries are copied byte for byte");

template <typename T> bool WaveformData<T>::appendFromByteArray(const QByteArray& chunk)
{
    const auto* begin = reinterpret_cast<const unsigned char*>(chunk.constData());
    trackdata::ByteCursor in(begin, begin + chunk.size(), trackdata::ByteCursor::Order::BigEndian);
    if (chunk.isEmpty())
        return true; // a waveform without entries
    std::int64_t n = 0;
    if (!in.readInt64(n) || n < 0) {
        qCWarning(log_trackdata) << "Waveform chunk refused: no entry count of 0 or more in" << chunk.size() << "bytes";
        return false;
    }
    if (n == 0)
        return true;
    std::int64_t total = 0;
    double blockLength = 0.0;
    in.readInt64(total);
    in.readDouble(blockLength);
    const std::size_t room = chunk.size() < static_cast<int>(kHeaderSize)
        ? 0
        : (static_cast<std::size_t>(chunk.size()) - kHeaderSize) / kEntrySize;
    if (total < 0 || total > kMaxTotal || !std::isfinite(blockLength) || !(blockLength > 0.0)
        || static_cast<std::uint64_t>(n) >= room) {
        qCWarning(log_trackdata) << "Waveform chunk refused:" << n << "entries of" << total << "block length"
                                 << blockLength << "in" << chunk.size() << "bytes";
        return false;
    }

    m_total = total;
    m_blockLength = blockLength;
    const std::size_t held = m_entries.size();
    const auto wholeTotal = static_cast<std::size_t>(total);
    if (held > wholeTotal) {
        m_entries.resize(wholeTotal);
        return true;
    }
    const std::size_t taken = std::min(static_cast<std::size_t>(n), wholeTotal - held);
    if (taken == 0)
        return true;
    m_entries.resize(held + taken);
    std::memcpy(static_cast<void*>(m_entries.data() + held), in.position(), taken * kEntrySize);
    in.skip(static_cast<std::size_t>(n) * kEntrySize);
    in.readBytes(&m_maximum, kEntrySize);
    return true;
}

template <typename T> QByteArray WaveformData<T>::serialize() const
{
    return serialize(m_entries.data(), m_entries.size(), m_maximum, m_total, m_blockLength);
}

template <typename T>
QByteArray WaveformData<T>::serialize(
    const T* entries, std::size_t count, const T& maximum, qint64 total, double blockLength)
{
    if (count == 0)
        return QByteArray();
    QByteArray chunk(static_cast<int>(kHeaderSize + (count + 1) * kEntrySize), Qt::Uninitialized);
    trackdata::ByteWriter out(chunk, trackdata::ByteCursor::Order::BigEndian);
    out.writeInt64(static_cast<std::int64_t>(count));
    out.writeInt64(total);
    out.writeDouble(blockLength);
    out.writeBytes(entries, count * kEntrySize);
    out.writeBytes(&maximum, kEntrySize);
    return chunk;
}

template class WaveformData<TriBandRms>;
template class WaveformData<WaveformBlockRms>;
