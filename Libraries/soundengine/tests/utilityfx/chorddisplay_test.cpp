// The chord display and the oscilloscope in process: the decimation and the
// first bin at each rate, the lines idle writes (none for silence, C for a
// C-major triad), the scope's columns, scale and trigger, refused requests,
// rate changes and the render path.
#include "../effectparts1/fx1realtime.h"
#include "../effectparts1/fx1rig.h"

#include "soundengine/framework/zqlog.h"
#include "soundengine/parts/effects/utility/chorddisplay.h"
#include "soundengine/parts/effects/utility/oscilloscope.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

// A named namespace: the program is built in batches.
namespace chorddisplaytest
{

using fx1::Stereo;

constexpr double kTwoPi = 6.283185307179586;

Stereo tones(std::size_t frames, double rate, const std::vector<double>& hz, float gain)
{
    Stereo s(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        double v = 0.0;
        for (const double f : hz)
            v += std::sin(kTwoPi * f * static_cast<double>(i) / rate);
        s.left[i] = s.right[i] = gain * static_cast<float>(v);
    }
    return s;
}

std::vector<std::string>& captured()
{
    static std::vector<std::string> lines;
    return lines;
}

// The engine log's lines while it lives.
struct LogCapture {
    LogCapture()
    {
        (void)ZqLOGFlush();
        captured().clear();
        ZqLOGDestination([](const char* text) { captured().emplace_back(text); });
    }
    ~LogCapture() { ZqLOGDestination(nullptr); }
};

// Renders `in` in blocks of 512, running idle after every fourth as the idle pass would.
std::vector<std::string> linesOf(fx1::Rig<ChordDisplay>& rig, const Stereo& in)
{
    const LogCapture capture;
    Stereo out = in;
    for (std::size_t at = 0, block = 0; at + 512 <= in.left.size(); at += 512, ++block) {
        float* io[2] = { out.left.data() + at, out.right.data() + at };
        long flags = 0;
        rig.part.render(io, io, 512, flags, 0);
        if (block % 4 == 3)
            rig.part.idle();
    }
    rig.part.idle();
    EXPECT_EQ(out.left, in.left); // passed unchanged
    return captured();
}

TEST(ChordDisplayPart, DecimatesToAboutEightKilohertz)
{
    struct Case {
        float rate;
        int decimation;
        float analysisRate;
        int firstBin;
    };
    for (const Case c : { Case { 44100.0f, 6, 7350.0f, 20 }, Case { 48000.0f, 6, 8000.0f, 18 },
             Case { 96000.0f, 12, 8000.0f, 18 }, Case { 22050.0f, 3, 7350.0f, 20 } }) {
        SCOPED_TRACE(c.rate);
        fx1::Rig<ChordDisplay> rig(c.rate);
        EXPECT_EQ(rig.part.decimation(), c.decimation);
        EXPECT_FLOAT_EQ(rig.part.analysisRate(), c.analysisRate);
        EXPECT_EQ(rig.part.firstBin(), c.firstBin);
    }
}

TEST(ChordDisplayPart, SilenceLogsNothingAndATriadNamesItsRoot)
{
    fx1::Rig<ChordDisplay> rig;
    EXPECT_TRUE(linesOf(rig, Stereo(3 * 44100)).empty());
    // Quieter than the frame threshold: nothing either.
    EXPECT_TRUE(linesOf(rig, tones(3 * 44100, 44100.0, { 261.63 }, 0.0005f)).empty());

    rig.part.reset(&rig.stream);
    const std::vector<std::string> lines = linesOf(rig, tones(3 * 44100, 44100.0, { 261.63, 329.63, 392.0 }, 0.2f));
    // One line per 1024 decimated samples after the first (3 s at 7350 Hz: 20).
    ASSERT_GE(lines.size(), 18u);
    EXPECT_LE(lines.size(), 22u);
    EXPECT_EQ(rig.part.droppedLines(), 0);
    for (std::size_t k = 1; k < lines.size(); ++k) {
        const std::string& line = lines[k];
        SCOPED_TRACE(line);
        ASSERT_EQ(line.size(), 14u); // twelve digits and " C"
        EXPECT_EQ(line.substr(12), " C");
        EXPECT_GT(line[0], '0'); // C, E and G sound
        EXPECT_GT(line[4], '0');
        EXPECT_GT(line[7], '0');
    }
}

TEST(ChordDisplayPart, AMinorTriadIsNamedMinor)
{
    fx1::Rig<ChordDisplay> rig(48000.0f);
    const std::vector<std::string> lines = linesOf(rig, tones(3 * 48000, 48000.0, { 220.0, 261.63, 329.63 }, 0.2f));
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines.back().substr(12), " Am");
}

TEST(ChordDisplayPart, RendersWithoutAllocatingLockingOrLogging)
{
    fx1::Rig<ChordDisplay> rig;
    Stereo io = tones(512, 44100.0, { 261.63, 329.63, 392.0 }, 0.2f);
    const LogCapture capture;
    const auto counts = fx1::countSilentTailBlocks(rig, io, [](int) {});
    EXPECT_TRUE(counts.clean()) << counts.allocations << " allocations, " << counts.logCalls << " log calls";
    rig.part.idle();
    EXPECT_FALSE(captured().empty());
}

// A scope request for `columns` pairs.
bool request(Oscilloscope& scope, std::vector<std::int16_t>& pairs, int columns, long size = -1)
{
    pairs.assign(static_cast<std::size_t>(std::max(columns, 0)) * 2, 0x5a5a);
    Oscilloscope::Request r;
    r.columns = columns;
    r.pairs = pairs.data();
    return scope.setData(0, &r, size < 0 ? static_cast<long>(sizeof r) : size);
}

TEST(OscilloscopePart, FillsTwentyMillisecondsEndingAtTheRisingCrossing)
{
    fx1::Rig<Oscilloscope> rig(48000.0f);
    EXPECT_EQ(rig.part.ringLength(), 12000);
    // Full scale in both channels: the ring holds about 4 sin, scaled to ±32760.
    const Stereo in = tones(9000, 48000.0, { 1000.0 }, 1.0f);
    const Stereo out = rig.render(in, 512);
    EXPECT_EQ(out.left, in.left);
    std::vector<std::int16_t> pairs;
    ASSERT_TRUE(request(rig.part, pairs, 100));
    EXPECT_EQ(rig.part.lastRequestSamples(), 960); // 20 ms, about 9.6 per column
    std::int16_t lowest = 0, highest = 0;
    for (int c = 0; c < 100; ++c) {
        EXPECT_LE(pairs[2 * c], pairs[2 * c + 1]) << c;
        lowest = std::min(lowest, pairs[2 * c]);
        highest = std::max(highest, pairs[2 * c + 1]);
    }
    EXPECT_GT(highest, 32000);
    EXPECT_LT(lowest, -32000);
    // The trace ends at the rising crossing: the last column rises through zero.
    EXPECT_LT(pairs[2 * 99], 0);
    EXPECT_LE(std::abs(static_cast<int>(pairs[2 * 99 + 1])), 4000);
    // More columns than 20 ms of samples: one sample each.
    ASSERT_TRUE(request(rig.part, pairs, 2000));
    EXPECT_EQ(rig.part.lastRequestSamples(), 2000);
}

TEST(OscilloscopePart, AQuietSignalIsScaledUp)
{
    fx1::Rig<Oscilloscope> rig;
    (void)rig.render(tones(4410, 44100.0, { 441.0 }, 0.001f), 512);
    std::vector<std::int16_t> pairs;
    ASSERT_TRUE(request(rig.part, pairs, 50));
    std::int16_t highest = 0;
    for (int c = 0; c < 50; ++c)
        highest = std::max(highest, pairs[2 * c + 1]);
    // g about 0.004: 0.004 × 34398 / 0.054.
    EXPECT_NEAR(highest, 0.004 * 34398.0 / 0.054, 150.0);
    // Silence: all zero.
    rig.part.reset(&rig.stream);
    ASSERT_TRUE(request(rig.part, pairs, 50));
    EXPECT_EQ(pairs, std::vector<std::int16_t>(100, 0));
}

TEST(OscilloscopePart, RefusesRequestsOfTheWrongIdOrSize)
{
    fx1::Rig<Oscilloscope> rig;
    (void)rig.render(tones(4410, 44100.0, { 441.0 }, 0.5f), 512);
    std::vector<std::int16_t> pairs;
    EXPECT_FALSE(request(rig.part, pairs, 10, static_cast<long>(sizeof(Oscilloscope::Request)) - 1));
    EXPECT_FALSE(request(rig.part, pairs, 10, 4));
    EXPECT_FALSE(request(rig.part, pairs, 10, static_cast<long>(sizeof(Oscilloscope::Request)) + 8));
    EXPECT_FALSE(request(rig.part, pairs, Oscilloscope::kMaxColumns + 1));
    EXPECT_EQ(pairs.front(), 0x5a5a); // nothing written
    Oscilloscope::Request r;
    r.columns = 10;
    EXPECT_FALSE(rig.part.setData(0, &r, sizeof r)); // no array
    EXPECT_FALSE(rig.part.setData(0, nullptr, sizeof r));
    r.pairs = pairs.data();
    EXPECT_FALSE(rig.part.setData(1, &r, sizeof r));
    // No columns: accepted, nothing filled.
    EXPECT_TRUE(request(rig.part, pairs, 0));
    EXPECT_EQ(rig.part.lastRequestSamples(), 0);
}

TEST(OscilloscopePart, FollowsTheRateOfEveryReset)
{
    fx1::Rig<Oscilloscope> rig(44100.0f);
    EXPECT_EQ(rig.part.ringLength(), 11025);
    rig.stream.setSampleRate(96000.0f);
    rig.part.reset(&rig.stream);
    EXPECT_EQ(rig.part.ringLength(), 24000);
    (void)rig.render(tones(9600, 96000.0, { 1000.0 }, 0.5f), 512);
    std::vector<std::int16_t> pairs;
    ASSERT_TRUE(request(rig.part, pairs, 100));
    EXPECT_NEAR(rig.part.lastRequestSamples(), 1920, 1); // the column counter sums in single precision
}

TEST(OscilloscopePart, RendersWithoutAllocatingOrLocking)
{
    fx1::Rig<Oscilloscope> rig;
    Stereo io = tones(512, 44100.0, { 441.0 }, 0.5f);
    const auto counts = fx1::countSilentTailBlocks(rig, io, [](int) {});
    EXPECT_TRUE(counts.clean()) << counts.allocations << " allocations";
}

} // namespace chorddisplaytest
