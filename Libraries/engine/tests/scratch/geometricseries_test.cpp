// The closed-form approach the touch-move sources render with, against the
// sample-by-sample recurrence it replaces: powers, running sums and the
// filled run, at every length and offset the vector steps and the tail meet.
#include "playback/deck/scratch/geometricseries.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>

namespace
{

constexpr std::size_t kFrames = 2048;

TEST(GeometricSeries, PowersAndSumsFollowTheRecurrence)
{
    const auto series = std::make_unique<GeometricSeries<kFrames>>();
    for (const double ratio : { 1.0 - 40.0 * 3.5 / 44100.0, 1.0 - 3.5 / 96000.0, 0.5, 1.0, 0.0 }) {
        series->setRatio(ratio);
        EXPECT_EQ(series->ratio(), ratio);
        EXPECT_EQ(series->power(0), 1.0);
        EXPECT_EQ(series->sum(0), 0.0);
        double power = 1.0;
        double sum = 0.0;
        for (std::size_t n = 1; n <= kFrames; ++n) {
            power *= ratio;
            sum += power;
            ASSERT_EQ(series->power(n), power) << ratio << " " << n;
            ASSERT_EQ(series->powersFromOne()[n - 1], power);
            ASSERT_EQ(series->sum(n), sum);
        }
    }
}

TEST(GeometricSeries, AFilledRunMatchesTheSampleBySampleApproach)
{
    const double ratio = 1.0 - 22.0 * 3.5 / 48000.0;
    const auto series = std::make_unique<GeometricSeries<kFrames>>();
    series->setRatio(ratio);
    const double target = 0.0125;
    const double start = -0.75;
    struct Case {
        std::size_t offset;
        std::size_t count;
    };
    for (const Case c : { Case { 0, 0 }, { 0, 1 }, { 3, 7 }, { 0, 16 }, { 1, 17 }, { 5, 31 }, { 1023, 1 }, { 0, 1023 },
             { 7, 1024 }, { 0, kFrames } }) {
        std::array<double, kFrames + 8> out {};
        out.fill(-1.0);
        fillScaledPowers(out.data() + c.offset, series->powersFromOne(), c.count, target, start - target);
        double step = start;
        for (std::size_t i = 0; i < c.count; ++i) {
            step = target + (step - target) * ratio;
            ASSERT_NEAR(out[c.offset + i], step, 1e-12) << c.offset << "+" << i;
        }
        for (std::size_t i = 0; i < c.offset; ++i)
            ASSERT_EQ(out[i], -1.0) << "before the run";
        for (std::size_t i = c.offset + c.count; i < out.size(); ++i)
            ASSERT_EQ(out[i], -1.0) << "after the run";
    }
}

} // namespace
