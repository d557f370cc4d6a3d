// The dynamic delay: silent until idle after a reset, the free and synced
// delay times, the echo and its feedback, the fade-in, the modes, data ids
// and parameter writes from another thread while it renders.
#include "algotestsupport.h"

#include "engine/effects/vantordynamicdelay.h"

#include <chrono>
#include <thread>

namespace
{

using namespace algotest;
using Algo = VantorDynamicDelayAlgo;

struct Delay : OneDeck<Algo> {
    explicit Delay(float rate = 44100.0f, bool synced = false, double bpm = 120.0)
        : OneDeck<Algo>(synced ? &VantorDynDelay::createSynced : &VantorDynDelay::create,
            synced ? "DynDelaySynced" : "DynDelay", rate, bpm)
    {
    }
};

std::size_t loudestFrom(const std::vector<float>& v, std::size_t from)
{
    std::size_t at = from;
    for (std::size_t i = from; i < v.size(); ++i)
        if (std::fabs(v[i]) > std::fabs(v[at]))
            at = i;
    return at;
}

TEST(VantorDynamicDelay, SilentAfterAResetUntilIdle)
{
    Delay d;
    EXPECT_TRUE(d.algo().waitingForIdle());
    Stereo out = d.render(sineAt(440.0, 44100.0, 4096));
    EXPECT_EQ(out.left, std::vector<float>(4096, 0.0f));
    d.effect->idle();
    EXPECT_FALSE(d.algo().waitingForIdle());
    // The next block adopts the record and fades in from silence.
    d.render(sineAt(440.0, 44100.0, 1));
    EXPECT_LT(d.algo().fadeInGain(), 0.001f);
    out = d.render(sineAt(440.0, 44100.0, 4096));
    EXPECT_GT(*std::max_element(out.left.begin(), out.left.end()), 0.1f);
}

TEST(VantorDynamicDelay, TheFreeTimeEchoesAndFeedsBack)
{
    for (const float rate : { 44100.0f, 48000.0f }) {
        Delay d(rate);
        d.value("Time", 0.5f);
        d.value("Mix", 1.0f);
        d.value("Feedback", 0.5f);
        d.effect->idle();
        const auto expected = static_cast<std::size_t>((1.0f + 3999.0f * 0.25f) * 0.001f * rate);
        EXPECT_EQ(d.algo().pending().leftDelay, static_cast<int>(2 * expected));
        if (rate == 44100.0f) {
            EXPECT_EQ(expected, 44133u);
        }
        const auto at = static_cast<std::size_t>(0.5f * rate);
        const Stereo out = d.render(impulse(at + 2 * expected + 4096, at), 512);
        EXPECT_TRUE(allFinite(out));
        const std::size_t first = loudestFrom(out.left, at + 1);
        EXPECT_EQ(first, at + expected) << rate;
        EXPECT_NEAR(out.left[first], 0.997f, 0.002f) << rate;
        const std::size_t second = loudestFrom(out.left, first + 1);
        EXPECT_EQ(second, at + 2 * expected) << rate;
        EXPECT_NEAR(out.left[second] / out.left[first], 0.475f, 0.01f) << rate;
    }
}

TEST(VantorDynamicDelay, TheFadeInTakesATimeConstantOf1378Frames)
{
    Delay d;
    d.render(constant(0.0f, 512)); // silent: waits for idle
    d.effect->idle();
    // The step is taken per block; in short blocks the fade is nearly exponential.
    d.render(constant(0.0f, 1376), 32);
    EXPECT_NEAR(d.algo().fadeInGain(), 1.0f - std::exp(-1.0f), 0.01f);
}

TEST(VantorDynamicDelay, SyncedDelaysFollowTheBeatAndAreHalvedToFit)
{
    Delay d(44100.0f, true, 60.0);
    EXPECT_FALSE(d.slot.map->findProperty(d.path("Time")));
    d.effect->idle();
    d.effect->setNormalizedRate(0.0f); // "2 Bars": 8 s at 60 BPM, halved to 4 s
    EXPECT_EQ(d.algo().pending().leftDelay, 2 * 176400);
    EXPECT_LE(d.algo().pending().leftDelay, d.algo().bufferLength());
    d.effect->setNormalizedRate(0.5f); // "1": one beat
    EXPECT_EQ(d.algo().pending().leftDelay, 2 * 44100);
    // A new tempo reaches the record at the next idle.
    d.info.setTempo(120.0);
    d.effect->dsp(0)->resync(0, 120.0);
    d.effect->idle();
    EXPECT_EQ(d.algo().pending().leftDelay, 2 * 22050);
}

TEST(VantorDynamicDelay, AHighRateGetsTheFullFourSecondsOnceItIsPrepared)
{
    // "2 Bars" at 60 BPM is 8 s, halved once to the 4 s the buffer holds at the device rate.
    for (const float rate : { 88200.0f, 96000.0f, 192000.0f }) {
        Delay d(rate, true, 60.0);
        EXPECT_EQ(d.algo().bufferLength(), 2 * static_cast<int>(4.0f * rate)) << rate;
        d.effect->idle();
        d.effect->setNormalizedRate(0.0f);
        EXPECT_EQ(d.algo().pending().leftDelay, 2 * static_cast<int>(4.0f * rate)) << rate;
    }
    // The echo of a 4 s delay at 96 kHz comes after 4 s, not clamped to what 48 kHz needed.
    Delay d(96000.0f, true, 60.0);
    d.effect->idle();
    d.effect->setNormalizedRate(0.0f);
    d.value("Mix", 1.0f);
    d.value("Feedback", 0.0f);
    d.effect->idle();
    const std::size_t at = 9600;
    const Stereo out = d.render(impulse(at + 384000 + 4096, at), 1024);
    // (The buffer's last frame is the write slot: the longest tap is one frame short.)
    EXPECT_NEAR(static_cast<double>(loudestFrom(out.left, at + 1)), static_cast<double>(at + 384000), 1.0);
}

TEST(VantorDynamicDelay, ItsDescriptorsUseTheSharedEffectTypes)
{
    Delay d;
    const auto type = [&](long index) { return d.algo().getParameterInfo(index)->type; };
    EXPECT_EQ(type(Algo::kWetSend), &ZqEffect::P_dB_0());
    EXPECT_EQ(type(Algo::kLowCut), &ZqEffect::P_LowCut());
    EXPECT_EQ(type(Algo::kHighCut), &ZqEffect::P_HighCut());
    char text[kParameterTextSize];
    type(Algo::kWetSend)->value2string(text, 1.0f);
    EXPECT_STREQ(text, "0.0"); // a zero is shown without its sign
    type(Algo::kWetSend)->value2string(text, 0.0f);
    EXPECT_STREQ(text, "-Inf");
}

TEST(VantorDynamicDelay, TheRatioSplitsTheTimesAndTheModesSetTheFeedback)
{
    Delay d;
    d.value("Time", 0.5f);
    d.effect->idle();
    d.value("Ratio", 0.5f);
    EXPECT_EQ(d.algo().pending().leftDelay, d.algo().pending().rightDelay + 1);
    d.value("Ratio", 0.498f);
    EXPECT_EQ(d.algo().pending().leftDelay, d.algo().pending().rightDelay + 1);
    d.value("Ratio", 0.25f);
    EXPECT_LT(d.algo().pending().leftDelay, d.algo().pending().rightDelay);
    d.entry("Mode", "Stereo");
    const float f = 0.95f * 0.5f;
    EXPECT_FLOAT_EQ(d.algo().pending().rightFeedback, f);
    EXPECT_FLOAT_EQ(d.algo().pending().leftFeedback, std::pow(f, 1.0f - 0.25f));
    for (const char* mode : { "Mono", "Stereo", "Cross" }) {
        d.entry("Mode", mode);
        d.value("Mix", 1.0f);
        const Stereo out = d.render(sineAt(300.0, 44100.0, 44100 * 2, 0.9f), 1024);
        EXPECT_TRUE(allFinite(out)) << mode;
    }
}

TEST(VantorDynamicDelay, DataIdsAndBadValues)
{
    Delay d(44100.0f, true);
    EXPECT_EQ(d.algo().pending().sync, 1);
    EXPECT_FALSE(d.algo().setData(qkFourCC("Zqzz"), nullptr, 0));
    EXPECT_FALSE(d.algo().setData(13, nullptr, 0));
    EXPECT_TRUE(d.algo().setData(qkFourCC("DVCC"), nullptr, 0));
    EXPECT_EQ(d.algo().pending().sync, 0);
    const int delay = d.algo().pending().leftDelay;
    d.algo().setParameter(Algo::kTime, std::nanf(""));
    EXPECT_EQ(d.algo().pending().leftDelay, delay);
}

TEST(VantorDynamicDelay, ParameterWritesFromAnotherThreadArriveAsWholeRecords)
{
    Delay d;
    d.value("Mix", 1.0f);
    d.effect->idle();
    std::atomic<bool> done { false };
    std::atomic<int> blocks { 0 };
    std::thread renderer([&] {
        Stereo in = sineAt(440.0, 44100.0, 512);
        Stereo out = in;
        float* i[2] = { in.left.data(), in.right.data() };
        float* o[2] = { out.left.data(), out.right.data() };
        while (!done.load()) {
            long flags = 0;
            d.effect->dsp(0)->audio(2, i, 2, o, 512, flags, 0);
            for (float v : out.left)
                ASSERT_TRUE(std::isfinite(v));
            // Fields that a write always changes together: at Ratio 0.5 the
            // right delay is one slot below the left, and Mix leaves one of
            // wet and dry at full. A torn record would break either pairing.
            const Algo::Data& r = d.algo().taken();
            ASSERT_EQ(r.rightDelay, r.leftDelay - 1);
            ASSERT_EQ(std::max(r.wetGain, r.dryGain), 1.0f);
            blocks.fetch_add(1);
        }
    });
    const auto start = std::chrono::steady_clock::now();
    for (int n = 0; n < 1000; ++n)
        d.algo().setParameter(n % 2 ? Algo::kTime : Algo::kMix, static_cast<float>(n % 97) / 96.0f);
    const auto took = std::chrono::steady_clock::now() - start;
    // Let the renderer take the last record too (the common long limit under load).
    const int seen = blocks.load();
    const auto waitUntil = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (blocks.load() < seen + 2 && std::chrono::steady_clock::now() < waitUntil)
        std::this_thread::yield();
    done = true;
    renderer.join();
    // Seconds only if a write waited for the renderer; bench_effects measures the cost.
    EXPECT_LT(std::chrono::duration<double>(took).count(), 30.0);
    EXPECT_GT(d.algo().changeCount(), 1000u);
    EXPECT_EQ(d.algo().taken().leftDelay, d.algo().pending().leftDelay);
}

TEST(VantorDynamicDelay, RenderAndResetAllocateNothing)
{
    Delay d;
    d.effect->idle();
    EXPECT_TRUE(renderAndResetClean(d, [&] {
        d.algo().resetDezip();
        d.effect->dsp(0)->resync(0, 120.0);
    }));
}

} // namespace
