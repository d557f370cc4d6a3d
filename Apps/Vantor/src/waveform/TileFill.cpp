#include "TileFill.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tilefill
{

std::vector<float> rowDistances(int height)
{
    std::vector<float> distances(static_cast<std::size_t>(std::max(height, 0)));
    const float rowStep = 1.0f / static_cast<float>(height);
    for (std::size_t y = 0; y < distances.size(); ++y)
        distances[y] = std::fabs(static_cast<float>(y) * rowStep - 0.5f) * 2.0f;
    return distances;
}

RowFiller::RowFiller(
    const std::vector<float>& distances, const std::vector<QVector3D>& heights, const std::vector<QRgb>& pixels)
    : m_pixels(pixels)
    , m_width(heights.size())
    , m_runs(heights.size())
{
    const std::size_t rows = distances.size();
    m_changesFrom.assign(rows + 1, 0);
    if (rows == 0)
        return;
    // The distances fall to `bottom` and rise after it (rounding keeps each
    // step monotonic), so the rows within a height are one run.
    const auto begin = distances.begin();
    const auto bottom = std::min_element(begin, distances.end());
    auto litRows = [&](float limit) -> Run {
        const auto at = static_cast<std::size_t>(bottom - begin);
        if (!(*bottom <= limit))
            return { at, at };
        const auto from = std::partition_point(begin, bottom, [limit](float d) { return !(d <= limit); });
        const auto to = std::partition_point(bottom, distances.end(), [limit](float d) { return d <= limit; });
        return { static_cast<std::size_t>(from - begin), static_cast<std::size_t>(to - begin) };
    };
    for (std::size_t x = 0; x < m_width; ++x)
        m_runs[x] = { litRows(heights[x].x()), litRows(heights[x].y()), litRows(heights[x].z()) };

    // The columns to redraw on each row below the first, sorted by row.
    auto eachChange = [&](auto&& take) {
        for (std::size_t x = 0; x < m_width; ++x) {
            for (const Run& run : m_runs[x]) {
                if (run.from == run.to)
                    continue;
                if (run.from > 0)
                    take(run.from, x);
                if (run.to < rows)
                    take(run.to, x);
            }
        }
    };
    eachChange([&](std::size_t y, std::size_t) { ++m_changesFrom[y + 1]; });
    for (std::size_t y = 0; y < rows; ++y)
        m_changesFrom[y + 1] += m_changesFrom[y];
    m_changedColumns.resize(m_changesFrom[rows]);
    std::vector<std::size_t> next(m_changesFrom.begin(), m_changesFrom.end() - 1);
    eachChange([&](std::size_t y, std::size_t x) { m_changedColumns[next[y]++] = x; });
}

QRgb RowFiller::pixelAt(std::size_t x, std::size_t y) const
{
    std::size_t lit = 0;
    for (std::size_t k = 0; k < 3; ++k) {
        const Run& run = m_runs[x][k];
        if (run.from <= y && y < run.to)
            lit |= std::size_t { 1 } << k;
    }
    return m_pixels[x * 8 + lit];
}

void RowFiller::fillRow(std::size_t y, QRgb* line, const QRgb* above) const
{
    if (y == 0 || !above) {
        for (std::size_t x = 0; x < m_width; ++x)
            line[x] = pixelAt(x, y);
        return;
    }
    std::memcpy(line, above, m_width * sizeof(QRgb));
    for (std::size_t i = m_changesFrom[y]; i < m_changesFrom[y + 1]; ++i) {
        const std::size_t x = m_changedColumns[i];
        line[x] = pixelAt(x, y);
    }
}

} // namespace tilefill
