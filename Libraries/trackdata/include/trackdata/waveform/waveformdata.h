#pragma once
// A track's waveform as it grows from the analyser's chunks and as the
// library stores it: the entries received so far, the total number of
// entries of the complete waveform, the audio frames one entry covers and the
// per-byte maximum over all entries. WaveformData<TriBandRms> is the
// overview, WaveformData<WaveformBlockRms> the high-resolution waveform.
//
// A chunk (big-endian): n (signed 64-bit), total (signed 64-bit), block
// length (double), n entries copied byte for byte, the maximum entry. A
// waveform without entries is written as an empty byte array.
//
// Chunks come from the analyser and from library files; one that does not
// hold what it announces (n below 0, a total outside 0..2^28, a block length
// that is not a finite number above 0, fewer than 24 + (n + 1) * S bytes) is
// refused with a warning and changes nothing.

#include "trackdata/values/tribandvalues.h"

#include "ulvo/refcounted.h"

#include <QByteArray>
#include <QtGlobal>

#include <cstddef>
#include <vector>

template <typename T> class WaveformData : public ulvo::refcounted
{
public:
    static constexpr std::size_t kEntrySize = sizeof(T);
    static constexpr std::size_t kHeaderSize = 24;
    static constexpr qint64 kMaxTotal = qint64(1) << 28;
    static constexpr double kDefaultBlockLength = 70.0;

    WaveformData() = default;

    qint64 total() const { return m_total; }
    double blockLength() const { return m_blockLength; }
    const std::vector<T>& entries() const { return m_entries; }
    const T& maximum() const { return m_maximum; }

    // Takes one chunk over: its total and block length, as many of its
    // entries as still fit the total, and its maximum. A chunk with n = 0
    // changes nothing; one whose total lies below the entries held cuts the
    // entries to that total and takes nothing else. Returns false for a
    // refused chunk.
    bool appendFromByteArray(const QByteArray& chunk);

    // This waveform as one chunk (empty without entries).
    QByteArray serialize() const;
    // A chunk of `count` entries; empty for none. The analyser writes its
    // chunks with it.
    static QByteArray serialize(
        const T* entries, std::size_t count, const T& maximum, qint64 total, double blockLength);

private:
    qint64 m_total = 0;
    double m_blockLength = kDefaultBlockLength;
    std::vector<T> m_entries;
    T m_maximum {};
};

using OverviewWaveformData = WaveformData<TriBandRms>;
using HighResolutionWaveformData = WaveformData<WaveformBlockRms>;

extern template class WaveformData<TriBandRms>;
extern template class WaveformData<WaveformBlockRms>;
