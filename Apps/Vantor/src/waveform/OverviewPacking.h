#pragma once
// The whole-track overview packed into a 32 x 32 texture image: entry i in
// column i mod 32 of row i div 32, its low, mid and high bands in the
// texel's red, green and blue bytes (alpha 0). GL-free, so it runs anywhere.

#include "trackdata/values/tribandcurves.h"
#include "trackdata/values/tribandvalues.h"

#include <QImage>
#include <QRgb>
#include <QtGlobal>

#include <memory>
#include <vector>

class ITrackData;

namespace overviewpacking
{

constexpr int kTextureSize = 32;
constexpr int kMaxEntries = kTextureSize * kTextureSize;

// A waveform whose announced count is not 0 and whose entries all arrived.
inline bool complete(qint64 announcedTotal, qint64 count)
{
    return announcedTotal != 0 && announcedTotal == count;
}

// numerator / divisor, or 1 for a divisor that is not above 0.
inline float ratioOrOne(float numerator, float divisor)
{
    return divisor > 0.0f ? numerator / divisor : 1.0f;
}

// What the overview held when the GUI thread took it: the render thread
// packs from this copy, never from the growing waveform.
struct Snapshot {
    qint64 announcedTotal = 0;
    // The number of entries held; the entries themselves only up to
    // kMaxEntries (more are never packed).
    qint64 count = 0;
    std::vector<TriBandRms> entries;
    TriBandRms overviewMaximum;
    // The first triple of the high-resolution waveform's maximum block.
    TriBandRms highResolutionMaximum;

    bool complete() const { return overviewpacking::complete(announcedTotal, count); }

    // None when the track has no overview or no high-resolution waveform.
    static std::shared_ptr<const Snapshot> of(const ITrackData& trackData);
};

// The scales around the band curve: (1, 1, 1) while the overview is still
// arriving; for a complete one 1 / H and H / O band by band, where H is the
// high-resolution maximum and O the overview's. A band whose divisor is 0
// keeps 1.
struct Scales {
    TriBandFloat input { 1.0f };
    TriBandFloat output { 1.0f };
};
Scales scalesFor(const Snapshot& snapshot);

// The overview's curve: mid and high bands lifted, low unchanged.
TriBandInOutCurve bandCurve();

// One 8-bit channel from a value 0..1, as a floating colour component is
// reduced (x 65535, rounded, high byte kept).
int channel(float value);
// The staging image's pixel for an entry: red = high, green = mid,
// blue = low, alpha 0, so that the image's memory reads low, mid, high, 0.
QRgb colorFromTriBand(const TriBandFloat& value);

// A zeroed 32 x 32 staging image.
QImage emptyImage();

// Packs the snapshot into the image and returns the number of entries
// packed; -1 (image unchanged) for more than kMaxEntries entries.
int pack(const Snapshot& snapshot, const TriBandInOutCurve& curve, QImage& image);

// Complete rows of `count` entries: only those are uploaded.
inline int completeRows(int count)
{
    return count / kTextureSize;
}

} // namespace overviewpacking
