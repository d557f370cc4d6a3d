#pragma once
// What the track data's view of each part of its analysis record looked
// like when it last read the record or stored that part, and what the
// record's column held then. The record is shared: packing, the
// modified-tracks sync and the imports write into it, so a refresh stores
// only the parts whose view changed since, and an older view never goes
// back over what they stored; when they announce it, the parts whose column
// changed since are read again. Kept as digests (waveforms are large); safe
// from any thread.

#include <QByteArray>

namespace librarian
{
class PerformanceData;
}

#include <array>
#include <cstddef>
#include <mutex>
#include <optional>

class PerformanceDataViewBases
{
public:
    enum Part : std::size_t {
        TrackData,
        IsAnalyzed,
        IsRendered,
        BeatData,
        HighResolutionWaveForm,
        OverviewWaveForm,
        QuickCues,
        Loops,
        PartCount,
    };

    // A flag's view.
    static QByteArray flag(bool value);
    // What the record's column of the part holds (a flag as its view); the
    // caller holds the record's lock. Not copied: used while the lock holds.
    static QByteArray columnOf(const librarian::PerformanceData& record, Part part);

    // Whether `view` differs from the part's base; true without one.
    bool differs(Part part, const QByteArray& view) const;
    // `view` is the part's base from now on.
    void take(Part part, const QByteArray& view);
    // Without a base the part's next refresh stores it.
    void forget(Part part);

    // Whether the record's `column` differs from what it held for the part
    // when the view was last read or stored; true when that is not known.
    bool columnDiffers(Part part, const QByteArray& column) const;
    // The record held `column` for the part when its view was read or stored.
    void takeColumn(Part part, const QByteArray& column);

private:
    using Digests = std::array<std::optional<QByteArray>, PartCount>;

    static QByteArray digest(const QByteArray& view);
    bool differsFrom(const Digests& bases, Part part, const QByteArray& bytes) const;
    void store(Digests& bases, Part part, const QByteArray& bytes);

    mutable std::mutex m_mutex;
    Digests m_digests;
    Digests m_columnDigests;
};
