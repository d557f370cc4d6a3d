#include "WaveFormGeometry.h"

#include <cmath>
#include <limits>

namespace waveformgeometry
{

namespace
{

bool positive(double value)
{
    return std::isfinite(value) && value > 0.0;
}

bool fitsInt(double value)
{
    return std::isfinite(value) && std::fabs(value) < static_cast<double>(std::numeric_limits<int>::max() / 2);
}

} // namespace

Geometry compute(const Input& in)
{
    Geometry g;
    // Guards first: every conversion to int below needs them.
    if (!positive(in.width) || !positive(in.zoom) || !positive(in.secondsVisible) || !positive(in.sampleRate)
        || !positive(in.samplesPerBlock) || in.tileSize <= 0 || !std::isfinite(in.anchor)
        || !std::isfinite(in.zeroPosition))
        return g;
    const float tileSeconds = static_cast<float>(in.tileSize * in.samplesPerBlock) / in.sampleRate;
    const float scale = (static_cast<float>(in.width) / static_cast<float>(in.tileSize)) * tileSeconds
        / (in.zoom * in.secondsVisible);
    if (!positive(scale))
        return g;
    const double blockPosition = in.anchor / in.samplesPerBlock;
    if (!fitsInt(blockPosition))
        return g;
    const int r = static_cast<int>(std::trunc(blockPosition)) % in.tileSize;
    const int anchorTileStart = static_cast<int>(std::trunc(blockPosition - r));
    const float tileWidth = scale * static_cast<float>(in.tileSize);
    const double offsetValue = std::trunc(static_cast<double>(r) / in.tileSize * tileWidth);
    const double leftEdge = std::trunc(in.zeroPosition * in.width) - offsetValue;
    const double tilesLeftValue = std::ceil(static_cast<float>(leftEdge) / tileWidth);
    const double tilesRightValue = std::ceil(static_cast<float>(std::trunc(in.width) - leftEdge) / tileWidth);
    if (!fitsInt(tilesLeftValue) || !fitsInt(tilesRightValue)
        || std::fabs(tilesLeftValue) + std::fabs(tilesRightValue) + 1 > kMaxVisibleTiles)
        return g;
    const int tilesLeft = static_cast<int>(tilesLeftValue);
    const int tilesRight = static_cast<int>(tilesRightValue);
    const double first = static_cast<double>(anchorTileStart) - static_cast<double>(tilesLeft) * in.tileSize;
    const double end = static_cast<double>(anchorTileStart) + static_cast<double>(tilesRight + 1) * in.tileSize;
    if (!fitsInt(first) || !fitsInt(end))
        return g;
    g.valid = true;
    g.scale = scale;
    g.blockPosition = blockPosition;
    g.anchorTileStart = anchorTileStart;
    g.visibleTiles = tilesLeft + tilesRight + 1;
    g.firstBlock = static_cast<int>(first);
    g.endBlock = static_cast<int>(end);
    g.matrix.setToIdentity();
    g.matrix.translate(static_cast<float>(in.width * in.zeroPosition), 0, 0);
    g.matrix.scale(scale, 1, 1);
    g.matrix.translate(static_cast<float>(-blockPosition), 0, 0);
    return g;
}

} // namespace waveformgeometry
