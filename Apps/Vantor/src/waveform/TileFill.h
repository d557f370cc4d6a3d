#pragma once
// The supersampled picture of a CPU tile: each column lights a band where
// the row's distance from the middle is within the band's height, and shows
// the pixel of the bands it lights.

#include <QRgb>
#include <QVector3D>

#include <array>
#include <cstddef>
#include <vector>

namespace tilefill
{

// The distance from the middle of each of `height` rows: 0 in the middle,
// about 1 at the top and bottom edge. It falls, then rises.
std::vector<float> rowDistances(int height);

// Fills the picture a row at a time. Row y of column x is
// pixels[8 * x + lit], where bit k of lit is set when distances[y] is at
// most heights[x][k]. A column changes its pixel only on the few rows where
// a band starts or stops, so each row is the row above with those columns
// redrawn.
class RowFiller
{
public:
    RowFiller(
        const std::vector<float>& distances, const std::vector<QVector3D>& heights, const std::vector<QRgb>& pixels);

    // Row `y` into `line` (heights.size() pixels); `above` is row y - 1 as
    // written before, unused for row 0.
    void fillRow(std::size_t y, QRgb* line, const QRgb* above) const;

private:
    struct Run {
        std::size_t from = 0;
        std::size_t to = 0;
    };
    QRgb pixelAt(std::size_t x, std::size_t y) const;

    const std::vector<QRgb>& m_pixels;
    std::size_t m_width = 0;
    std::vector<std::array<Run, 3>> m_runs; // the rows each band lights, per column
    std::vector<std::size_t> m_changesFrom; // per row: where its columns start in m_changedColumns
    std::vector<std::size_t> m_changedColumns;
};

} // namespace tilefill
