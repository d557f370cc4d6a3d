#include "TileImages.h"

#include "OverviewPacking.h"
#include "WaveFormItem.h"

#include <algorithm>

namespace tileimages
{

namespace
{

TriBandFloat inverse(const TriBandRms& maximum)
{
    const auto one = [](unsigned char m) { return overviewpacking::ratioOrOne(255.0f, static_cast<float>(m)); };
    return TriBandFloat(one(maximum.low), one(maximum.mid), one(maximum.high));
}

// The three values as bytes, with full presence.
QRgb packed(const TriBandFloat& value)
{
    return QColor::fromRgbF(value.low, value.mid, value.high, 1.0).rgba();
}

float clamped(float value)
{
    // Curves of out-of-range input may leave 0..1; NaN becomes 0.
    return value > 0.0f ? std::min(value, 1.0f) : 0.0f;
}

TriBandFloat clamped(const TriBandFloat& value)
{
    return TriBandFloat(clamped(value.low), clamped(value.mid), clamped(value.high));
}

} // namespace

WaveformBlockFloat coefficients(const HighResolutionWaveformData& waveform)
{
    if (!overviewpacking::complete(waveform.total(), static_cast<qint64>(waveform.entries().size())))
        return WaveformBlockFloat(TriBandFloat(1.0f));
    const WaveformBlockRms& maximum = waveform.maximum();
    return WaveformBlockFloat(inverse(maximum.first), inverse(maximum.second));
}

QImage blankImage(int pixelPerTileTexture)
{
    QImage image(std::max(pixelPerTileTexture, 1), 1, kFormat);
    image.fill(QColor::fromRgbF(0, 0, 0, 0));
    return image;
}

void fill(int tileStart, int blockCount, const std::vector<WaveformBlockRms>& blocks,
    const WaveformBlockFloat& coefficients, const WaveformBlockInOutCurve& curve, int pixelPerTileTexture,
    QImage* rmsImage, QImage* transientImage)
{
    for (QImage* image : { rmsImage, transientImage })
        if (image)
            image->fill(QColor::fromRgbF(0, 0, 0, 0));
    const int tileSize = pixelPerTileTexture - WaveFormItem::kTileBorderInPixel;
    const int half = (pixelPerTileTexture - tileSize) / 2;
    const int present = std::min<long long>(blockCount, static_cast<long long>(blocks.size()));
    const long long last = std::min<long long>(static_cast<long long>(present) - tileStart, tileSize + half);
    const int width = std::min(rmsImage ? rmsImage->width() : pixelPerTileTexture,
        transientImage ? transientImage->width() : pixelPerTileTexture);
    for (int i = 0; i < std::min(width, pixelPerTileTexture) && i - half < last; ++i) {
        const long long index = std::max<long long>(0, static_cast<long long>(tileStart) - half + i);
        if (index >= present)
            break;
        WaveformBlockFloat value = blocks[static_cast<std::size_t>(index)].getFloat();
        value.multiply(coefficients);
        value = curve.mapInput(value);
        value.clipTop(1.0f);
        // setPixel's conversion keeps the bytes in memory order.
        if (rmsImage)
            rmsImage->setPixel(i, 0, packed(clamped(value.first)));
        if (transientImage)
            transientImage->setPixel(i, 0, packed(clamped(value.second)));
    }
}

} // namespace tileimages
