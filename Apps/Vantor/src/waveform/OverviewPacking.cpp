#include "OverviewPacking.h"

#include "library/track/itrackdata.h"

#include <algorithm>
#include <cmath>

namespace overviewpacking
{

std::shared_ptr<const Snapshot> Snapshot::of(const ITrackData& trackData)
{
    const ulvo::refptr<WaveformData<TriBandRms>> overview = trackData.overviewWaveform();
    const ulvo::refptr<WaveformData<WaveformBlockRms>> highResolution = trackData.highResWaveform();
    if (!overview || !highResolution)
        return nullptr;
    auto snapshot = std::make_shared<Snapshot>();
    snapshot->announcedTotal = overview->total();
    snapshot->count = static_cast<qint64>(overview->entries().size());
    if (snapshot->count <= kMaxEntries)
        snapshot->entries = overview->entries();
    snapshot->overviewMaximum = overview->maximum();
    snapshot->highResolutionMaximum = highResolution->maximum().first;
    return snapshot;
}

namespace
{

float limited(float value)
{
    // NaN and negatives draw nothing, more than full is full.
    return value > 0.0f ? std::min(value, 1.0f) : 0.0f;
}

} // namespace

Scales scalesFor(const Snapshot& snapshot)
{
    Scales scales;
    if (!snapshot.complete())
        return scales;
    const TriBandFloat h = snapshot.highResolutionMaximum.getFloat();
    const TriBandFloat o = snapshot.overviewMaximum.getFloat();
    scales.input = TriBandFloat(ratioOrOne(1.0f, h.low), ratioOrOne(1.0f, h.mid), ratioOrOne(1.0f, h.high));
    scales.output = TriBandFloat(ratioOrOne(h.low, o.low), ratioOrOne(h.mid, o.mid), ratioOrOne(h.high, o.high));
    return scales;
}

TriBandInOutCurve bandCurve()
{
    return TriBandInOutCurve(0.116f, 0.854f, 0.214f, 2.006f);
}

int channel(float value)
{
    return static_cast<int>(std::lround(limited(value) * 65535.0f)) >> 8;
}

QRgb colorFromTriBand(const TriBandFloat& value)
{
    return qRgba(channel(value.high), channel(value.mid), channel(value.low), 0);
}

QImage emptyImage()
{
    QImage image(kTextureSize, kTextureSize, QImage::Format_ARGB32_Premultiplied);
    image.fill(0);
    return image;
}

int pack(const Snapshot& snapshot, const TriBandInOutCurve& curve, QImage& image)
{
    if (snapshot.count > kMaxEntries || image.width() != kTextureSize || image.height() != kTextureSize
        || image.depth() != 32)
        return -1;
    const Scales scales = scalesFor(snapshot);
    const int n = static_cast<int>(std::min<std::size_t>(snapshot.entries.size(), kMaxEntries));
    for (int i = 0; i < n; ++i) {
        TriBandFloat value = snapshot.entries[static_cast<std::size_t>(i)].getFloat();
        value.multiply(scales.input);
        value = curve.mapInput(value);
        value.multiply(scales.output);
        value = TriBandFloat(limited(value.low), limited(value.mid), limited(value.high));
        // Raw pixels: a premultiplying setter would zero these alpha-0 texels.
        reinterpret_cast<QRgb*>(image.scanLine(i / kTextureSize))[i % kTextureSize] = colorFromTriBand(value);
    }
    return n;
}

} // namespace overviewpacking
