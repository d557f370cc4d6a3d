#include "ulvo/timing.h"

#include "testsupport/logcapture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

namespace
{

using testsupport::LogCapture;

TEST(HighPerformanceTimer, MeasuresMonotonicTime)
{
    HighPerformanceTimer timer;
    const double absolute = timer.getAbsoluteTime();
    const std::uint64_t nanoseconds = timer.getAbsoluteTimeInNanoSeconds();
    // Both read one clock, in seconds and in nanoseconds (a preempted test may
    // see a gap between the two reads, never one of a wrong unit).
    EXPECT_NEAR(static_cast<double>(nanoseconds) * 1e-9, absolute, 1.0);

    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const double elapsed = timer.getElapsedTime();
    EXPECT_GE(elapsed, 0.005);
    EXPECT_LT(elapsed, 60.0);

    // A reset restarts the measure: what follows counts from it alone, never
    // longer than the same clock saw pass around the calls (a preempted test
    // may see any gap between two of them).
    using Clock = std::chrono::steady_clock;
    const auto seconds = [](Clock::duration d) { return std::chrono::duration<double>(d).count(); };
    const Clock::time_point beforeFirst = Clock::now();
    EXPECT_GE(timer.reset(), 0.005);
    const Clock::time_point beforeSecond = Clock::now();
    const double second = timer.reset();
    const Clock::time_point afterSecond = Clock::now();
    EXPECT_GT(second, 0.0);
    EXPECT_LE(second, seconds(afterSecond - beforeFirst));
    const double sinceSecond = timer.getElapsedTime();
    EXPECT_LE(sinceSecond, seconds(Clock::now() - beforeSecond));
}

TEST(HighPerformanceTimer, DebugLines)
{
    testsupport::LogCapture capture;
    {
        HighPerformanceTimer timer("Load");
        timer.endLap("decode");
    }
    {
        HighPerformanceTimer unnamed;
        unnamed.endLap("lap");
    }
    const QStringList lines = capture.messages();
    ASSERT_EQ(lines.size(), 3) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines[0].startsWith("debug: HighPerformanceTimerDebug() \"Load::decode\" ")) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].startsWith("debug: HighPerformanceTimerDebug() \"Load\" ")) << lines[1].toStdString();
    EXPECT_TRUE(lines[2].startsWith("debug: HighPerformanceTimerDebug() \"::lap\" ")) << lines[2].toStdString();
    bool isNumber = false;
    lines[1].section(' ', -1).toDouble(&isNumber);
    EXPECT_TRUE(isNumber);
}

TEST(BenchmarkUtils, Statistics)
{
    const BenchmarkUtils stats({ 100, 3, 1, 4, 2 }, { 5, 95 });
    EXPECT_EQ(stats.numberOfSamples(), 5u);
    EXPECT_EQ(stats.lowerPercentile(), 1);
    EXPECT_EQ(stats.upperPercentile(), 100);
    EXPECT_EQ(stats.median(), 3);
    EXPECT_EQ(stats.minimum(), 1);
    EXPECT_EQ(stats.maximum(), 100);
    EXPECT_EQ(stats.average(), 2.5);
    EXPECT_EQ(stats.percentile(100), 100);
    EXPECT_EQ(stats.percentile(50), 3);
    EXPECT_EQ(stats.average(0, 5), 0);
    EXPECT_EQ(stats.average(0, 4), stats.average());
    EXPECT_EQ(stats.average(1, 3), 2.5);
    EXPECT_EQ(stats.average(3, 3), 0);
    EXPECT_EQ(stats.string(2),
        "minimum: 1.00 | 5% percentile: 1.00 | average: 2.50 | median: 3.00 | "
        "average/median: 0.83 | 95% percentile: 100.00 | maximum: 100.00");
    EXPECT_EQ(BenchmarkUtils({ 2, 4 }, { 0, 0 }).string(-1),
        "minimum: 2.000000 | average: 2.000000 | median: 4.000000 | average/median: 0.500000 | "
        "maximum: 4.000000");
    EXPECT_EQ(BenchmarkUtils({ 1, 2, 3, 4 }, { 0, 0 }).median(), 3);
}

TEST(BenchmarkUtils, FewSamples)
{
    const BenchmarkUtils one({ 7 }, { 5, 95 });
    EXPECT_EQ(one.minimum(), 7);
    EXPECT_EQ(one.maximum(), 7);
    EXPECT_EQ(one.median(), 7);
    EXPECT_EQ(one.lowerPercentile(), 7);
    EXPECT_EQ(one.upperPercentile(), 7);
    EXPECT_EQ(one.average(), 0);

    const BenchmarkUtils none({}, { 5, 95 });
    EXPECT_EQ(none.minimum(), 0);
    EXPECT_EQ(none.maximum(), 0);
    EXPECT_EQ(none.median(), 0);
    EXPECT_EQ(none.average(), 0);
    EXPECT_EQ(none.lowerPercentile(), 0);
    EXPECT_EQ(none.percentile(50), 0);
    EXPECT_NE(none.string(1).find("nan"), std::string::npos) << none.string(1);
}

} // namespace
