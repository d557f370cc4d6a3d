#include "ulvodistancefield.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <vector>

namespace distancefield
{
namespace
{

constexpr int kRadius = 128;
constexpr int kRadiusSquared = kRadius * kRadius;

int isqrt(int value)
{
    int root = static_cast<int>(std::sqrt(static_cast<double>(value)));
    while (root * root > value)
        --root;
    while ((root + 1) * (root + 1) <= value)
        ++root;
    return root;
}

std::vector<Offset> makeOffsets()
{
    std::vector<Offset> offsets;
    offsets.reserve(kOffsetCount);
    for (int dy = -kRadius + 1; dy < kRadius; ++dy)
        for (int dx = -kRadius + 1; dx < kRadius; ++dx)
            if (dx * dx + dy * dy < kRadiusSquared)
                offsets.push_back({ static_cast<std::int16_t>(dx), static_cast<std::int16_t>(dy),
                    static_cast<std::uint16_t>(isqrt(dx * dx + dy * dy)) });
    std::sort(offsets.begin(), offsets.end(), [](const Offset& a, const Offset& b) {
        const int da = a.dx * a.dx + a.dy * a.dy;
        const int db = b.dx * b.dx + b.dy * b.dy;
        if (da != db)
            return da < db;
        if (a.dy != b.dy)
            return a.dy < b.dy;
        return a.dx < b.dx;
    });
    return offsets;
}

// Sources of other formats are read as ARGB32.
QImage asArgb32(const QImage& source)
{
    return source.format() == QImage::Format_ARGB32 ? source : source.convertToFormat(QImage::Format_ARGB32);
}

bool insideAt(const QImage& image, int x, int y)
{
    const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    return (line[x] & 0x80000000u) != 0;
}

uchar valueFor(bool inside, int distance, bool found)
{
    if (inside)
        return static_cast<uchar>(found ? 127 + distance : 255);
    return static_cast<uchar>(found ? 127 - distance : 0);
}

} // namespace

const Offset* offsetsTable()
{
    static const std::vector<Offset> table = makeOffsets();
    return table.data();
}

QImage renderSource(const QPainterPath& path)
{
    QImage source(kSourceSize, kSourceSize, QImage::Format_ARGB32);
    source.fill(Qt::transparent);
    const QRectF bounds = path.boundingRect();
    const float largest = std::max(static_cast<float>(bounds.width()), static_cast<float>(bounds.height()));
    if (!(largest > 0.0f) || !std::isfinite(largest))
        return source;
    QTransform matrix;
    matrix.translate(kSourceBorderSize, kSourceBorderSize);
    const qreal scale = (static_cast<float>(kSourceSize) - 2 * kSourceBorderSize) / largest;
    matrix.scale(scale, scale);
    matrix.translate(-bounds.x(), -bounds.y());
    if (bounds.height() > bounds.width())
        matrix.translate((bounds.height() - bounds.width()) / 2, 0);
    else
        matrix.translate(0, (bounds.width() - bounds.height()) / 2);
    QPainter painter(&source);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setTransform(matrix);
    painter.fillPath(path, Qt::black);
    return source;
}

QImage fieldFor(const QPainterPath& path)
{
    QImage output(kFieldSize / 4, kFieldSize, QImage::Format_ARGB32);
    output.fill(Qt::transparent);
    PixelIterator cursor(output, 1);
    exactDistanceField(renderSource(path), kFieldSize, cursor);
    return cursor.image;
}

void exactDistanceField(const QImage& sourceImage, int size, PixelIterator& output)
{
    const QImage source = asArgb32(sourceImage);
    const int width = source.width();
    const int height = source.height();
    if (size <= 0 || width <= 0 || height <= 0 || !output.current)
        return;
    const int bx = width / size;
    const int by = height / size;

    // Per sample row and column of the source: the vertical distance (capped
    // at the radius) to the nearest inside and outside pixel of that column.
    constexpr std::uint16_t kFar = kRadius;
    std::vector<std::uint16_t> nearestInside(static_cast<size_t>(size) * width, kFar);
    std::vector<std::uint16_t> nearestOutside(static_cast<size_t>(size) * width, kFar);
    std::vector<int> sampleRowOf(height, -1);
    for (int i = 0; i < size; ++i) {
        const int y = by / 2 + by * i;
        if (y < height)
            sampleRowOf[y] = i;
    }
    constexpr int kNever = -(1 << 20);
    std::vector<int> lastInside(width, kNever);
    std::vector<int> lastOutside(width, kNever);
    for (int y = 0; y < height; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(source.constScanLine(y));
        for (int x = 0; x < width; ++x) {
            if (line[x] & 0x80000000u)
                lastInside[x] = y;
            else
                lastOutside[x] = y;
        }
        const int row = sampleRowOf[y];
        if (row < 0)
            continue;
        std::uint16_t* in = &nearestInside[static_cast<size_t>(row) * width];
        std::uint16_t* out = &nearestOutside[static_cast<size_t>(row) * width];
        for (int x = 0; x < width; ++x) {
            in[x] = static_cast<std::uint16_t>(std::min(y - lastInside[x], int(kFar)));
            out[x] = static_cast<std::uint16_t>(std::min(y - lastOutside[x], int(kFar)));
        }
    }
    constexpr int kNeverBelow = 1 << 20;
    std::fill(lastInside.begin(), lastInside.end(), kNeverBelow);
    std::fill(lastOutside.begin(), lastOutside.end(), kNeverBelow);
    for (int y = height - 1; y >= 0; --y) {
        const auto* line = reinterpret_cast<const QRgb*>(source.constScanLine(y));
        for (int x = 0; x < width; ++x) {
            if (line[x] & 0x80000000u)
                lastInside[x] = y;
            else
                lastOutside[x] = y;
        }
        const int row = sampleRowOf[y];
        if (row < 0)
            continue;
        std::uint16_t* in = &nearestInside[static_cast<size_t>(row) * width];
        std::uint16_t* out = &nearestOutside[static_cast<size_t>(row) * width];
        for (int x = 0; x < width; ++x) {
            in[x] = static_cast<std::uint16_t>(std::min(int(in[x]), std::min(lastInside[x] - y, int(kFar))));
            out[x] = static_cast<std::uint16_t>(std::min(int(out[x]), std::min(lastOutside[x] - y, int(kFar))));
        }
    }

    for (int i = 0; i < size; ++i) {
        const int y = by / 2 + by * i;
        for (int j = 0; j < size; ++j) {
            const int x = bx / 2 + bx * j;
            uchar value = 0;
            if (x < width && y < height) {
                const bool inside = insideAt(source, x, y);
                const std::uint16_t* column
                    = (inside ? nearestOutside : nearestInside).data() + static_cast<size_t>(i) * width;
                int best = kRadiusSquared;
                const int first = std::max(0, x - kRadius + 1);
                const int last = std::min(width - 1, x + kRadius - 1);
                for (int cx = first; cx <= last; ++cx) {
                    const int dy = column[cx];
                    const int dx = cx - x;
                    best = std::min(best, dx * dx + dy * dy);
                }
                const bool found = best < kRadiusSquared;
                value = valueFor(inside, found ? isqrt(best) : 0, found);
            }
            output.current[(static_cast<size_t>(i) * size + j) * output.stride] = value;
        }
    }
}

} // namespace distancefield

PixelIterator::PixelIterator(QImage output, int strideBytes)
    : image(std::move(output))
    , stride(strideBytes)
{
    start = image.isNull() ? nullptr : image.bits();
    current = start;
}

void distanceFieldFromImage(const QImage& sourceImage, int size, PixelIterator& output, int searchRange, bool saveInput)
{
    using namespace distancefield;
    static std::atomic<int> saved { 0 };
    if (saveInput)
        (void)sourceImage.save(QStringLiteral("distanceFieldInput_%1.png").arg(saved.fetch_add(1)));
    const QImage source = asArgb32(sourceImage);
    const int width = source.width();
    const int height = source.height();
    if (size <= 0 || width <= 0 || height <= 0 || !output.current)
        return;
    const int bx = width / size;
    const int by = height / size;
    const int count = searchRange >= 0 && searchRange <= 2 ? kRangeCounts[searchRange] : kOffsetCount;
    const Offset* table = offsetsTable();
    // Inside pixels counted over rectangles: a texel whose surrounding square
    // (which holds every offset of the table) is all one state has no edge in
    // range, without walking the table.
    const int stride = width + 1;
    std::vector<std::int32_t> counts(static_cast<size_t>(stride) * (height + 1), 0);
    for (int y = 0; y < height; ++y) {
        std::int32_t row = 0;
        for (int x = 0; x < width; ++x) {
            row += insideAt(source, x, y) ? 1 : 0;
            counts[static_cast<size_t>(y + 1) * stride + x + 1] = counts[static_cast<size_t>(y) * stride + x + 1] + row;
        }
    }
    const auto insideCount = [&](int x0, int y0, int x1, int y1) {
        return counts[static_cast<size_t>(y1) * stride + x1] - counts[static_cast<size_t>(y0) * stride + x1]
            - counts[static_cast<size_t>(y1) * stride + x0] + counts[static_cast<size_t>(y0) * stride + x0];
    };
    for (int i = 0; i < size; ++i) {
        for (int j = 0; j < size; ++j) {
            const int x = bx / 2 + bx * j;
            const int y = by / 2 + by * i;
            uchar value = 0;
            if (x < width && y < height) {
                const bool inside = insideAt(source, x, y);
                int distance = 0;
                bool found = false;
                const int x0 = std::max(0, x - 127), y0 = std::max(0, y - 127);
                const int x1 = std::min(width, x + 128), y1 = std::min(height, y + 128);
                const int area = (x1 - x0) * (y1 - y0);
                const int insideHere = insideCount(x0, y0, x1, y1);
                const bool uniform = inside ? insideHere == area : insideHere == 0;
                for (int k = 1; k < count && !found && !uniform; ++k) {
                    const int px = x + table[k].dx;
                    const int py = y + table[k].dy;
                    if (px < 0 || py < 0 || px >= width || py >= height)
                        continue;
                    if (insideAt(source, px, py) != inside) {
                        found = true;
                        distance = table[k].distance;
                    }
                }
                value = valueFor(inside, distance, found);
            }
            output.current[(static_cast<size_t>(i) * size + j) * output.stride] = value;
        }
    }
}
