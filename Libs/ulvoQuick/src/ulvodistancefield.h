#pragma once
// Signed distance fields of filled shapes: an 8-bit image whose texels are
// above one half inside the shape and below it outside, changing with the
// distance to the edge (in source pixels, up to 127).

#include <QImage>

#include <cstdint>

class QPainterPath;

// Output cursor of a field: bytes written at start + (i * size + j) * stride.
struct PixelIterator {
    QImage image;
    int reserved = 0;
    uchar* start = nullptr;
    uchar* current = nullptr;
    int stride = 1;

    PixelIterator() = default;
    // Walks the bytes of `image` (which it keeps) with the given stride.
    PixelIterator(QImage output, int strideBytes);
};

namespace distancefield
{

// One entry of the offsets table: an offset and floor(sqrt(dx² + dy²)).
struct Offset {
    std::int16_t dx;
    std::int16_t dy;
    std::uint16_t distance;
};

constexpr int kOffsetCount = 51429;
// Entries searched for search ranges 0, 1 and 2 (any other range: all).
constexpr int kRangeCounts[3] = { 888, 3404, 13236 };

// Every offset less than 128 pixels from the centre, nearest first (ties by
// dy, then dx); entry 0 is (0, 0).
const Offset* offsetsTable();

// Side of the source rendering and of a field, and the empty border left
// around a path in the source.
constexpr int kSourceSize = 2048;
constexpr int kFieldSize = 128;
constexpr int kSourceBorderSize = 128;

// The source rendering of a path: kSourceSize² ARGB32, the path filled black
// without antialiasing into the centred square inside the border.
QImage renderSource(const QPainterPath& path);

// The field of a path as a 32 x 128 ARGB32 image used as 128 x 128 bytes.
QImage fieldFor(const QPainterPath& path);

// Same bytes as distanceFieldFromImage with the full search, from an exact
// distance transform of the source (the fast road the cache uses).
void exactDistanceField(const QImage& source, int size, PixelIterator& output);

} // namespace distancefield

// The field of `source` by searching the offsets table texel by texel;
// `searchRange` -1 searches it all, 0 to 2 a part; `saveInput` first writes
// the source as "distanceFieldInput_N.png" into the current folder.
void distanceFieldFromImage(const QImage& source, int size, PixelIterator& output, int searchRange, bool saveInput);
