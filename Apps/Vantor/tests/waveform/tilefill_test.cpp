// The CPU tile's picture, filled as each row's changes from the row above,
// against the rule it follows pixel by pixel.

#include "waveform/TileFill.h"

#include <gtest/gtest.h>

#include <limits>
#include <random>

namespace
{

QRgb pixelByRule(const std::vector<float>& distances, const std::vector<QVector3D>& heights,
    const std::vector<QRgb>& pixels, std::size_t x, std::size_t y)
{
    const float d = distances[y];
    const QVector3D& h = heights[x];
    const int lit = (d <= h.x() ? 1 : 0) | (d <= h.y() ? 2 : 0) | (d <= h.z() ? 4 : 0);
    return pixels[x * 8 + static_cast<std::size_t>(lit)];
}

TEST(TileFill, EveryPixelFollowsTheBandRule)
{
    const int rowCounts[] = { 1, 2, 3, 150, 240, 300, 301 };
    for (const int rows : rowCounts) {
        const std::vector<float> distances = tilefill::rowDistances(rows);
        std::mt19937 random(static_cast<unsigned>(rows));
        std::uniform_real_distribution<float> anywhere(-0.1f, 1.2f);
        std::uniform_int_distribution<std::size_t> row(0, distances.size() - 1);
        // Heights at random, exactly on a row's distance (the rule's edge),
        // just beside it, at the ends of the range and not a number.
        std::vector<QVector3D> heights;
        for (int i = 0; i < 400; ++i)
            heights.emplace_back(anywhere(random), anywhere(random), anywhere(random));
        for (int i = 0; i < 200; ++i) {
            const float on = distances[row(random)];
            heights.emplace_back(on, std::nextafter(on, 2.0f), std::nextafter(on, -1.0f));
        }
        const float nan = std::numeric_limits<float>::quiet_NaN();
        heights.emplace_back(0.0f, 1.0f, 2.0f);
        heights.emplace_back(nan, -1.0f, 1.0f);
        const int width = static_cast<int>(heights.size());
        std::vector<QRgb> pixels(heights.size() * 8);
        for (std::size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = static_cast<QRgb>(0x01000000u * (i % 8) + static_cast<QRgb>(i));

        const std::ptrdiff_t stride = width + 5; // lines padded, as images are
        std::vector<QRgb> picture(static_cast<std::size_t>(stride) * distances.size(), 0xdeadbeef);
        const tilefill::RowFiller filler(distances, heights, pixels);
        for (std::size_t y = 0; y < distances.size(); ++y) {
            QRgb* line = picture.data() + static_cast<std::ptrdiff_t>(y) * stride;
            filler.fillRow(y, line, y > 0 ? line - stride : nullptr);
        }
        int wrong = 0;
        for (std::size_t y = 0; y < distances.size(); ++y) {
            for (std::size_t x = 0; x < static_cast<std::size_t>(stride); ++x) {
                const QRgb got = picture[y * static_cast<std::size_t>(stride) + x];
                const QRgb expected
                    = x < static_cast<std::size_t>(width) ? pixelByRule(distances, heights, pixels, x, y) : 0xdeadbeef;
                if (got != expected && ++wrong <= 5)
                    ADD_FAILURE() << rows << " rows: pixel " << x << "," << y << " is " << got << ", expected "
                                  << expected;
            }
        }
        EXPECT_EQ(wrong, 0) << rows << " rows";
    }
}

TEST(TileFill, DistancesFallToTheMiddleAndRiseAgain)
{
    const std::vector<float> distances = tilefill::rowDistances(300);
    ASSERT_EQ(distances.size(), 300u);
    EXPECT_EQ(distances.front(), 1.0f);
    EXPECT_EQ(distances[150], 0.0f);
    for (std::size_t y = 1; y < distances.size(); ++y) {
        if (y <= 150)
            EXPECT_LE(distances[y], distances[y - 1]) << y;
        else
            EXPECT_GE(distances[y], distances[y - 1]) << y;
    }
    EXPECT_TRUE(tilefill::rowDistances(0).empty());
}

} // namespace
