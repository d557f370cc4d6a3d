// One distance field of an icon-sized ring, including the 2048 x 2048 fill:
// the exact distance transform the cache uses (target at most 40 ms) beside
// the texel-by-texel search of the offsets table, in the same run.
#include "ulvodistancefield.h"

#include <benchmark/benchmark.h>

#include <QPainterPath>

namespace
{

QPainterPath ring()
{
    QPainterPath path;
    path.addEllipse(QPointF(12, 12), 10, 10);
    path.addEllipse(QPointF(12, 12), 6, 6);
    path.addRect(3, 11, 18, 2);
    return path;
}

QImage fieldImage()
{
    QImage output(distancefield::kFieldSize / 4, distancefield::kFieldSize, QImage::Format_ARGB32);
    output.fill(Qt::transparent);
    return output;
}

void BM_SvgFieldExact(benchmark::State& state)
{
    const QPainterPath path = ring();
    for (auto _ : state) {
        PixelIterator cursor(fieldImage(), 1);
        distancefield::exactDistanceField(distancefield::renderSource(path), distancefield::kFieldSize, cursor);
        benchmark::DoNotOptimize(cursor.image.constBits());
    }
}
BENCHMARK(BM_SvgFieldExact)->Unit(benchmark::kMillisecond);

void BM_SvgFieldSearch(benchmark::State& state)
{
    const QPainterPath path = ring();
    for (auto _ : state) {
        PixelIterator cursor(fieldImage(), 1);
        distanceFieldFromImage(distancefield::renderSource(path), distancefield::kFieldSize, cursor, -1, false);
        benchmark::DoNotOptimize(cursor.image.constBits());
    }
}
BENCHMARK(BM_SvgFieldSearch)->Unit(benchmark::kMillisecond);

} // namespace
