#pragma once
// What the track data's view of each part of its analysis record looked
// like when it last read the record or stored that part. The record is
// shared: packing, the modified-tracks sync and the imports write into it
// without telling the track data, so a refresh stores only the parts whose
// view changed since, and an older view never goes back over what they
// stored. Kept as digests (waveforms are large); safe from any thread.

#include <QByteArray>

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

    // Whether `view` differs from the part's base; true without one.
    bool differs(Part part, const QByteArray& view) const;
    // `view` is the part's base from now on.
    void take(Part part, const QByteArray& view);
    // Without a base the part's next refresh stores it.
    void forget(Part part);

private:
    static QByteArray digest(const QByteArray& view);

    mutable std::mutex m_mutex;
    std::array<std::optional<QByteArray>, PartCount> m_digests;
};
