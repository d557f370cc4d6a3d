// The brake (standstill and fade, resume, buffer wrap) and the pumper (its
// envelope on the beat grid, depth, manual trigger), both never synced.
#include "algotestsupport.h"

#include "engine/effects/vantorbrake.h"
#include "engine/effects/vantorpumper.h"

namespace
{

using namespace algotest;

struct Brake : OneDeck<VantorBrakeAlgo> {
    explicit Brake(float rate = 44100.0f)
        : OneDeck<VantorBrakeAlgo>(&VantorBrake::create, "Brake", rate)
    {
    }
};

struct Pump : OneDeck<Pumper> {
    explicit Pump(float rate = 44100.0f, double bpm = 120.0)
        : OneDeck<Pumper>(&VantorPumper::create, "Pumper", rate, bpm)
    {
    }
};

float peakFrom(const Stereo& s, std::size_t from, std::size_t to)
{
    float peak = 0.0f;
    for (std::size_t i = from; i < to; ++i)
        peak = std::max({ peak, std::fabs(s.left[i]), std::fabs(s.right[i]) });
    return peak;
}

TEST(VantorBrake, SpeedZeroStandsStillAfterFiftyOneMillisecondsThenFades)
{
    for (const float rate : { 44100.0f, 48000.0f }) {
        Brake b(rate);
        EXPECT_FALSE(b.effect->isSynced());
        b.value("Speed", 0.0f);
        EXPECT_NEAR(b.algo().brakeTime(), 0.05f, 1e-4f);
        b.on("Brake", true);
        const Stereo out = b.render(sineAt(440.0, rate, 8192, 0.9f), 256);
        const auto still = static_cast<std::size_t>(0.051f * rate);
        EXPECT_GT(peakFrom(out, still - 200, still - 100), 1e-3f) << rate;
        // -80 dBFS once the 1 ms fade has run.
        EXPECT_LT(peakFrom(out, still + static_cast<std::size_t>(0.001f * rate) + 8, 8192), 1e-4f) << rate;
        if (rate == 44100.0f) {
            EXPECT_LT(peakFrom(out, 2300, 8192), 1e-4f);
        }
    }
}

TEST(VantorBrake, OffTheLiveInputIsBackWithinOneMillisecond)
{
    Brake b;
    const Stereo in = sineAt(440.0, 44100.0, 8192, 0.9f);
    // After the reset the brake fades the live input in from the cleared buffer.
    const Stereo first = b.render(in, 512);
    for (std::size_t i = 45; i < 8192; ++i)
        ASSERT_EQ(first.left[i], in.left[i]) << i;
    // Released in the middle of a brake, from whatever it played.
    b.on("Brake", true);
    b.render(in, 512);
    b.on("Brake", false);
    const Stereo back = b.render(in, 512);
    EXPECT_EQ(b.algo().mode(), VantorBrakeAlgo::kPassThrough);
    for (std::size_t i = 45; i < 8192; ++i)
        ASSERT_EQ(back.left[i], in.left[i]) << i;
}

TEST(VantorBrake, AHighRateGetsTheFullTenSecondsOnceItIsPrepared)
{
    for (const float rate : { 88200.0f, 96000.0f, 192000.0f }) {
        Brake b(rate);
        EXPECT_EQ(b.algo().bufferLength(), static_cast<int>(10.0f * rate)) << rate;
    }
    // A ten-second brake replays only what it recorded: slowing from 1 to 0
    // over 10 s, it lags the live input by t^2/20 s, 4.5 s after 9.5 s. Were
    // the ring shorter than that, the writer would lap the reader and newer
    // audio would jump in. The input is a ramp, so a sample tells its age.
    const float rate = 192000.0f;
    Brake b(rate);
    b.value("Speed", 1.0f);
    const auto slope = 1.0 / (30.0 * static_cast<double>(rate));
    const auto start = static_cast<std::size_t>(rate);
    const auto ramp = [slope](std::size_t from, std::size_t frames) {
        Stereo r(frames);
        for (std::size_t i = 0; i < frames; ++i)
            r.left[i] = r.right[i] = static_cast<float>(static_cast<double>(from + i) * slope);
        return r;
    };
    b.render(ramp(0, start), 1024);
    b.on("Brake", true);
    const Stereo out = b.render(ramp(start, 10 * start), 1024);
    const auto k = static_cast<std::size_t>(9.5f * rate);
    const double written = static_cast<double>(out.left[k]) / slope;
    const double lag = (static_cast<double>(start + k) - written) / static_cast<double>(rate);
    EXPECT_NEAR(lag, 4.5, 0.25);
}

TEST(VantorBrake, ALongBrakeWrapsTheRingBuffer)
{
    Brake b(8000.0f);
    EXPECT_EQ(b.algo().bufferLength(), 80000);
    b.value("Speed", 1.0f); // ten seconds
    EXPECT_NEAR(b.algo().brakeTime(), 10.0f, 1e-3f);
    b.render(sineAt(300.0, 8000.0, 75000, 0.5f), 1024);
    b.on("Brake", true);
    const Stereo out = b.render(sineAt(300.0, 8000.0, 40000, 0.5f), 1024);
    EXPECT_TRUE(allFinite(out));
    EXPECT_GT(peakFrom(out, 20000, 21000), 0.1f);
}

TEST(VantorBrake, ReactivationClearsTheBuffers)
{
    Brake b;
    b.render(constant(0.7f, 4096));
    b.on("Active", false);
    b.on("Active", true);
    b.on("Brake", true);
    // The first block after reactivation brakes over what it records, nothing older.
    const Stereo out = b.render(constant(0.0f, 1024));
    EXPECT_EQ(peakFrom(out, 0, 1024), 0.0f);
}

TEST(VantorBrake, RenderAndResetAllocateNothing)
{
    Brake b;
    Stereo in = sineAt(440.0, 44100.0, 4096);
    Stereo out = in;
    float* i[2] = { in.left.data(), in.right.data() };
    float* o[2] = { out.left.data(), out.right.data() };
    b.on("Brake", true);
    EXPECT_TRUE(realtimeClean([&] {
        for (int block = 0; block < 8; ++block) {
            long flags = 0;
            b.effect->dsp(0)->audio(2, i, 2, o, 512, flags, block * 512);
        }
        (void)b.effect->dsp(0)->reset(&b.info);
        b.algo().resetState();
    }));
}

TEST(VantorPumper, TheDefaultsDuckToAboutFivePercentOnEveryBeat)
{
    for (const float rate : { 44100.0f, 48000.0f }) {
        Pump p(rate);
        EXPECT_FALSE(p.effect->isSynced());
        EXPECT_EQ(p.effect->syncParameterIndex(), -1);
        EXPECT_NEAR(p.algo().attackSeconds(), 0.006f, 1e-6f);
        EXPECT_NEAR(p.algo().holdSeconds(), 0.0055f, 1e-6f);
        EXPECT_NEAR(p.algo().releaseSeconds(), 0.37f, 1e-6f);
        const Stereo out = p.render(constant(1.0f, static_cast<std::size_t>(rate * 2.0f)), 512);
        const auto beat = static_cast<std::size_t>(rate * 0.5f);
        for (std::size_t b = 0; b < 4; ++b) {
            const std::size_t at = b * beat;
            const auto lowest = *std::min_element(out.left.begin() + static_cast<long>(at),
                out.left.begin() + static_cast<long>(at + static_cast<std::size_t>(0.02f * rate)));
            // The floor 0.04 plus the envelope's 1 % of the range above it.
            EXPECT_NEAR(lowest, 0.0495f, 0.001f) << rate << " beat " << b;
            // Recovered before the next beat.
            EXPECT_NEAR(out.left[at + static_cast<std::size_t>(0.40f * rate)], 1.0f, 1e-6f) << rate;
        }
        // The gain holds near the floor from the attack's end to the hold's end.
        EXPECT_NEAR(out.left[beat + static_cast<std::size_t>(0.008f * rate)], 0.0495f, 1e-3f);
    }
}

TEST(VantorPumper, DepthZeroPassesTheInputAndTheBankRateIsIgnored)
{
    Pump p;
    p.value("Depth", 0.0f);
    const float speed = p.algo().speed();
    p.effect->setNormalizedRate(1.0f);
    EXPECT_FLOAT_EQ(p.algo().speed(), speed);
    const Stereo in = sineAt(440.0, 44100.0, 44100);
    const Stereo out = p.render(in);
    EXPECT_EQ(out.left, in.left);
}

TEST(VantorPumper, SpeedShiftAndTheManualTrigger)
{
    Pump p;
    p.entry("Speed", "1/8");
    EXPECT_FLOAT_EQ(p.algo().speed(), 2.0f);
    p.entry("Speed", "1");
    EXPECT_FLOAT_EQ(p.algo().speed(), 0.25f);
    p.value("Shift", 1.0f);
    EXPECT_FLOAT_EQ(p.algo().shiftMs(), 100.0f);
    p.value("Shift", 0.25f);
    EXPECT_FLOAT_EQ(p.algo().shiftMs(), -25.0f);
    // A manual trigger restarts the envelope at once and its value returns to 0.
    p.value("Shift", 0.5f);
    p.render(constant(1.0f, 30000));
    p.algo().setParameter(Pumper::kTrigger, 1.0f);
    EXPECT_FLOAT_EQ(p.algo().getParameter(Pumper::kTrigger), 0.0f);
    const Stereo out = p.render(constant(1.0f, 1024));
    EXPECT_NEAR(out.left[300], 0.0495f, 1e-3f);
}

TEST(VantorPumper, NaNParametersAreRefused)
{
    Pump p;
    const float depth = p.algo().depthGain();
    p.algo().setParameter(Pumper::kDepth, std::nanf(""));
    EXPECT_FLOAT_EQ(p.algo().depthGain(), depth);
    EXPECT_FALSE(p.algo().setData(qkFourCC("Zqzz"), nullptr, 0));
}

TEST(VantorPumper, RenderAndResetAllocateNothing)
{
    Pump p;
    Stereo in = sineAt(440.0, 44100.0, 4096);
    Stereo out = in;
    float* i[2] = { in.left.data(), in.right.data() };
    float* o[2] = { out.left.data(), out.right.data() };
    EXPECT_TRUE(realtimeClean([&] {
        for (int block = 0; block < 8; ++block) {
            long flags = 0;
            p.effect->dsp(0)->audio(2, i, 2, o, 512, flags, block * 512);
        }
        (void)p.effect->dsp(0)->reset(&p.info);
        p.effect->dsp(0)->resync(0, 120.0);
    }));
}

} // namespace
