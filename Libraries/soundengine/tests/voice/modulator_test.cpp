// Modulators: parameter table, presets and their bytes, synced rates, shape
// blocks accepted and refused, and voices rendered at the control rate.

#include "dsptestsupport.h"

#include "soundengine/dsp/voice/modulator.h"
#include "soundengine/framework/qkstreaminfo.h"
#include "soundengine/framework/zqutils.h"
#include "soundengine/framework/qkparametertype.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace
{

constexpr float kSampleRate = 44100.0f;
constexpr float kControlRate = kSampleRate / 32.0f;

struct Rig {
    qkStreamInfo stream;
    ModulatorParams params;

    explicit Rig(double tempo = 120.0)
    {
        stream.setSampleRate(kSampleRate);
        stream.setTempo(tempo);
        params.reset(kControlRate, &stream);
        const float defaults[ModulatorParams::kNumParameters] = { 1, 0, 0, 0.5f, 1, 0, 0, 0, 0, 0 };
        for (int i = 0; i < ModulatorParams::kNumParameters; ++i)
            params.setParameter(i, defaults[i]);
    }
    void setSynced(int choice)
    {
        params.setParameter(ModulatorParams::kSync, 1.0f);
        params.setParameter(ModulatorParams::kRate, ModulatorParams::P_ModRateSync().int2value(choice));
    }
    // `steps` control steps of one voice started now.
    std::vector<float> run(int steps, bool firstNote = true)
    {
        params.render(32, 0.0);
        Modulator voice;
        voice.init(&params, firstNote);
        std::vector<float> out(static_cast<std::size_t>(steps));
        for (float& y : out)
            y = voice.step();
        return out;
    }
};

// Rising zero crossings per second of a control-rate signal.
double cyclesPerSecond(const std::vector<float>& y)
{
    return dsptest::frequencyOf(y, 0, y.size(), kControlRate);
}

TEST(ModulatorParams, ParameterTableAndTypes)
{
    const char* suffixes[]
        = { "On", "Mode", "Sync", "Rate", "Key Trig", "Delay", "Fade", "Random Rate", "Random Depth", "Random Start" };
    for (int i = 0; i < ModulatorParams::kNumParameters; ++i) {
        EXPECT_STREQ(ModulatorParams::parameterInfo(i).suffix, suffixes[i]);
        EXPECT_NE(ModulatorParams::parameterInfo(i).type, nullptr);
    }
    EXPECT_NEAR(ModulatorParams::P_ModRate().value2float(0.5f), 1.0f, 1e-6f);
    EXPECT_NEAR(ModulatorParams::P_ModRate().value2float(1.0f), 20.0f, 1e-4f);
    EXPECT_NEAR(ModulatorParams::P_ModTime().value2float(0.5f), 1.0f, 1e-6f);
    EXPECT_NEAR(ModulatorParams::P_ModTime().value2float(0.0f), 0.0f, 1e-6f);
    EXPECT_EQ(ModulatorParams::P_ModTrig().value2int(1.0f), 2);

    // Synced rates: choice → cycles per beat, and the text of the choice.
    const struct {
        int choice;
        const char* text;
        double cyclesPerBeat;
    } rates[] = { { 0, "8/4", 0.125 }, { 1, "6/4", 1.0 / 6.0 }, { 4, "3/4", 1.0 / 3.0 }, { 5, "1T", 0.375 },
        { 7, "4D", 2.0 / 3.0 }, { 9, "4", 1.0 }, { 10, "8D", 4.0 / 3.0 }, { 13, "16D", 8.0 / 3.0 }, { 14, "8T", 3.0 },
        { 15, "16", 4.0 } };
    for (const auto& rate : rates) {
        char text[kParameterTextSize];
        ModulatorParams::P_ModRateSync().value2string(text, ModulatorParams::P_ModRateSync().int2value(rate.choice));
        EXPECT_STREQ(text, rate.text);
        EXPECT_DOUBLE_EQ(ModulatorParams::syncedCyclesPerBeat(rate.choice), rate.cyclesPerBeat) << rate.text;
    }
}

TEST(ModulatorParams, SettingsAreStoredPinnedAndCounted)
{
    Rig rig;
    ModulatorParams& p = rig.params;
    const int before = p.version();
    p.setParameter(ModulatorParams::kDelay, 0.5f); // 1 s
    EXPECT_FLOAT_EQ(p.delaySteps(), kControlRate);
    p.setParameter(ModulatorParams::kFade, 0.5f);
    EXPECT_FLOAT_EQ(p.fadeStep(), 1.0f / (kControlRate + 1.0f));
    p.setParameter(ModulatorParams::kRateRandom, 1.0f);
    EXPECT_FLOAT_EQ(p.rateRandom(), 1.1513f);
    p.setParameter(ModulatorParams::kAmountRandom, 0.25f);
    EXPECT_FLOAT_EQ(p.amountRandom(), 0.5f);
    p.setParameter(12, 0.3f); // no such parameter: only counted
    EXPECT_EQ(p.version(), before + 5);

    // NaN takes the default, values outside 0..1 are pinned.
    p.setParameter(ModulatorParams::kRate, std::nanf(""));
    EXPECT_NEAR(p.cyclesPerStep(), 1.0 / kControlRate, 1e-9);
    p.setParameter(ModulatorParams::kRate, 7.0f);
    EXPECT_NEAR(p.cyclesPerStep(), 20.0 / kControlRate, 1e-7);
    p.setParameter(ModulatorParams::kDelay, -3.0f);
    EXPECT_FLOAT_EQ(p.delaySteps(), 0.0f);
}

TEST(ModulatorParams, SyncedRateFollowsTempo)
{
    Rig rig(120.0);
    rig.setSynced(9); // "4" → one cycle per beat
    EXPECT_NEAR(rig.params.cyclesPerStep() * kControlRate, 2.0, 1e-6);
    EXPECT_NEAR(rig.params.cyclesPerSample() * kSampleRate, 2.0, 1e-6);
    rig.stream.setTempo(60.0);
    rig.params.resync(0x20);
    EXPECT_NEAR(rig.params.cyclesPerStep() * kControlRate, 1.0, 1e-6);
    rig.setSynced(15); // "16" → 4 cycles per beat
    EXPECT_NEAR(rig.params.cyclesPerStep() * kControlRate, 4.0, 1e-6);
    EXPECT_EQ(&rig.params.getRateDisplay(), static_cast<const qkParameterType*>(&ModulatorParams::P_ModRateSync()));
}

TEST(ModulatorParams, PresetRecords)
{
    const struct {
        int index;
        int points;
        int loopStart;
        int loopEnd;
        int grid;
        float firstY;
        float lastY;
    } presets[] = { { 0, 25, 0, 24, 0, 0.0f, 0.0f }, { 1, 25, 0, 24, 0, 1.0f, 1.0f }, { 2, 15, 0, 14, 0, 0.0f, 0.0f },
        { 3, 4, 0, 3, 0, 0.0f, 0.0f }, { 4, 2, 0, 1, 0, 1.0f, -1.0f }, { 5, 3, 0, 2, 0, 1.0f, -1.0f },
        { 6, 3, 0, 2, 0, 1.0f, -1.0f }, { 7, 3, 0, 2, 0, -1.0f, 1.0f }, { 8, 3, 0, 2, 0, 0.0f, 0.0f },
        { 9, 9, 0, 8, 8, -1.0f, -1.0f }, { 10, 17, 0, 16, 16, -1.0f, 0.25f }, { 11, 4, 3, 3, 0, -1.0f, -0.5f } };
    for (const auto& preset : presets) {
        const unsigned char* record = ModulatorParams::getPreset(preset.index);
        ASSERT_NE(record, nullptr);
        for (int i = 0; i < 12; ++i)
            EXPECT_EQ(record[i], 0) << preset.index;
        const unsigned char* block = record + 12;
        EXPECT_EQ(block[0], 1);
        EXPECT_EQ(block[1], 0);
        EXPECT_EQ(block[2], 33);
        EXPECT_EQ(block[3], preset.points) << preset.index;
        EXPECT_EQ(block[4], preset.loopStart) << preset.index;
        EXPECT_EQ(block[5], preset.loopEnd) << preset.index;
        EXPECT_EQ(block[6], preset.grid) << preset.index;
        float first[2], last[2], beyond[2];
        std::memcpy(first, block + 8, 8);
        std::memcpy(last, block + 8 + 8 * (preset.points - 1), 8);
        EXPECT_EQ(first[0], 0.0f);
        EXPECT_EQ(first[1], preset.firstY) << preset.index;
        EXPECT_EQ(last[0], 1.0f);
        EXPECT_EQ(last[1], preset.lastY) << preset.index;
        if (preset.points < 33) {
            std::memcpy(beyond, block + 8 + 8 * preset.points, 8);
            EXPECT_EQ(beyond[0], 0.0f);
            EXPECT_EQ(beyond[1], 0.0f);
        }
    }
    EXPECT_EQ(ModulatorParams::kPresetBytes, 284);
    EXPECT_EQ(ModulatorParams::getPreset(12), nullptr);
    EXPECT_EQ(ModulatorParams::getPreset(-1), nullptr);
    // The sine's second half mirrors its first.
    float a[2], b[2];
    std::memcpy(a, ModulatorParams::getPreset(0) + 20 + 8 * 3, 8);
    std::memcpy(b, ModulatorParams::getPreset(0) + 20 + 8 * 15, 8);
    EXPECT_FLOAT_EQ(b[0], a[0] + 0.5f);
    EXPECT_FLOAT_EQ(b[1], -a[1]);
}

std::vector<unsigned char> shapeBlock(std::vector<ModulatorParams::ShapePoint> points, int loopStart, int loopEnd)
{
    std::vector<unsigned char> block(8 + 8 * points.size());
    block[0] = 1;
    block[2] = 33;
    block[3] = static_cast<unsigned char>(points.size());
    block[4] = static_cast<unsigned char>(loopStart);
    block[5] = static_cast<unsigned char>(loopEnd);
    std::memcpy(block.data() + 8, points.data(), 8 * points.size());
    return block;
}

TEST(ModulatorParams, ShapeBlocksAcceptedAndRefused)
{
    Rig rig;
    ModulatorParams& p = rig.params;
    std::vector<unsigned char> saw = shapeBlock({ { 0.0f, 1.0f }, { 1.0f, -1.0f } }, 0, 1);
    ASSERT_TRUE(p.setData(saw.data(), static_cast<long>(saw.size())));
    rig.params.render(32, 0.0);
    EXPECT_FLOAT_EQ(p.lookup(0.25f), 0.5f);
    long length = 0;
    EXPECT_NE(p.getData(length), nullptr);
    EXPECT_EQ(length, 24);

    // Refused, the saw stays: 34 points, a count of -1, a block shorter than its points.
    std::vector<unsigned char> tooMany(8 + 34 * 8, 0);
    tooMany[0] = 1;
    tooMany[3] = 34;
    std::vector<unsigned char> negative = saw;
    negative[3] = 0xFF;
    std::vector<unsigned char> cut = shapeBlock({ { 0.0f, 0.0f }, { 0.5f, 1.0f }, { 1.0f, 0.0f } }, 0, 2);
    for (const auto* bad : { &tooMany, &negative }) {
        EXPECT_FALSE(p.setData(bad->data(), static_cast<long>(bad->size())));
    }
    EXPECT_FALSE(p.setData(cut.data(), 28));
    rig.params.render(32, 0.0);
    EXPECT_FLOAT_EQ(p.lookup(0.25f), 0.5f);

    // Byte-swapped points are read swapped and stored native.
    std::vector<unsigned char> swapped = shapeBlock({ { 0.0f, -1.0f }, { 1.0f, 1.0f } }, 0, 1);
    swapped[1] = 1;
    ByteSwap::swapVector32(reinterpret_cast<float*>(swapped.data() + 8), 4);
    ASSERT_TRUE(p.setData(swapped.data(), static_cast<long>(swapped.size())));
    rig.params.render(32, 0.0);
    EXPECT_FLOAT_EQ(p.lookup(0.75f), 0.5f);
    EXPECT_EQ(static_cast<const unsigned char*>(p.getData(length))[1], 0);

    // Phases are made to start at 0 and ascend; values are pinned to -1..1.
    std::vector<unsigned char> unordered
        = shapeBlock({ { 0.125f, 0.5f }, { 0.75f, 3.0f }, { 0.5f, -1.0f }, { 1.0f, 0.0f } }, 0, 9);
    ASSERT_TRUE(p.setData(unordered.data(), static_cast<long>(unordered.size())));
    rig.params.render(32, 0.0);
    EXPECT_EQ(p.shape().points[0].x, 0.0f);
    EXPECT_EQ(p.shape().points[1].y, 1.0f);
    EXPECT_EQ(p.shape().points[2].x, 0.75f);
    EXPECT_EQ(p.shape().loopEnd, 3);

    // A 16-byte block (or another format) is the default shape.
    ASSERT_TRUE(p.setData(saw.data(), 16));
    rig.params.render(32, 0.0);
    EXPECT_FLOAT_EQ(p.lookup(0.25f), 1.0f);
    EXPECT_FLOAT_EQ(p.lookup(0.75f), -1.0f);
    EXPECT_EQ(p.shape().count, 4);
}

TEST(Modulator, DefaultShapeAtOneHertz)
{
    Rig rig;
    const std::vector<float> y = rig.run(static_cast<int>(4.5 * kControlRate));
    const auto at = [&](double seconds) { return y[static_cast<std::size_t>(seconds * kControlRate) - 1]; };
    EXPECT_NEAR(at(0.25), 1.0f, 0.01f);
    EXPECT_NEAR(at(0.5), 0.0f, 0.01f);
    EXPECT_NEAR(at(0.75), -1.0f, 0.01f);
    EXPECT_NEAR(at(1.0), 0.0f, 0.01f);
    EXPECT_NEAR(at(1.25), 1.0f, 0.01f);
    EXPECT_NEAR(cyclesPerSecond(y), 1.0, 0.01);
}

TEST(Modulator, SyncedFourAt120BpmIsTwoHertz)
{
    Rig rig(120.0);
    rig.setSynced(9);
    const std::vector<float> y = rig.run(static_cast<int>(10 * kControlRate));
    EXPECT_NEAR(cyclesPerSecond(y), 2.0, 2.0 * 0.005);
}

TEST(Modulator, StepModeHoldsEachPoint)
{
    Rig rig;
    ASSERT_TRUE(rig.params.setData(ModulatorParams::getPreset(9) + 12, ModulatorParams::kShapeBytes));
    rig.params.setParameter(ModulatorParams::kMode, 1.0f);
    const std::vector<float> y = rig.run(static_cast<int>(kControlRate));
    const float expected[] = { -1.0f, -0.5f, 0.0f, 0.5f, 1.0f, 0.5f, 0.0f, -0.5f };
    for (int k = 0; k < 8; ++k) {
        const auto mid = static_cast<std::size_t>((k + 0.5) / 8.0 * kControlRate);
        EXPECT_FLOAT_EQ(y[mid], expected[k]) << k;
    }
}

TEST(Modulator, DelayThenFadeIn)
{
    Rig rig;
    rig.params.setParameter(ModulatorParams::kDelay, 0.25f); // 0.5 s
    rig.params.setParameter(ModulatorParams::kFade, 0.5f); // 1 s
    ASSERT_TRUE(rig.params.setData(ModulatorParams::getPreset(5) + 12, ModulatorParams::kShapeBytes)); // square
    rig.params.setParameter(ModulatorParams::kRate, 1.0f); // 20 Hz: the envelope of |y| is the fade
    const std::vector<float> y = rig.run(static_cast<int>(2 * kControlRate));
    const auto peakAround = [&](double seconds) {
        float peak = 0.0f;
        const auto centre = static_cast<std::size_t>(seconds * kControlRate);
        for (std::size_t i = centre - 40; i < centre + 40; ++i)
            peak = std::max(peak, std::fabs(y[i]));
        return peak;
    };
    EXPECT_EQ(peakAround(0.3), 0.0f);
    EXPECT_NEAR(peakAround(1.0), 0.5f, 0.05f);
    EXPECT_NEAR(peakAround(1.75), 1.0f, 0.01f);
}

TEST(Modulator, EnvelopePresetHoldsAtItsEnd)
{
    Rig rig;
    ASSERT_TRUE(rig.params.setData(ModulatorParams::getPreset(11) + 12, ModulatorParams::kShapeBytes));
    const std::vector<float> y = rig.run(static_cast<int>(3 * kControlRate));
    const auto at = [&](double seconds) { return y[static_cast<std::size_t>(seconds * kControlRate) - 1]; };
    EXPECT_NEAR(at(0.1), 1.0f, 0.03f);
    EXPECT_NEAR(at(0.5), 0.0f, 0.01f);
    EXPECT_NEAR(at(1.0), -0.5f, 0.01f);
    EXPECT_NEAR(at(2.9), -0.5f, 1e-6f);
}

TEST(Modulator, ReleaseLeavesTheLoopAndFreezeHolds)
{
    Rig rig;
    // Loop over the first segment; after the release the voice holds at the third point.
    std::vector<unsigned char> block = shapeBlock({ { 0.0f, 0.0f }, { 0.5f, 1.0f }, { 1.0f, -0.5f } }, 0, 1);
    ASSERT_TRUE(rig.params.setData(block.data(), static_cast<long>(block.size())));
    rig.params.render(32, 0.0);
    Modulator m;
    m.init(&rig.params, true);
    for (int i = 0; i < 2000; ++i)
        EXPECT_GE(m.step(), -1e-6f); // only the rising first segment plays
    m.release();
    for (int i = 0; i < 300; ++i)
        m.step();
    EXPECT_FLOAT_EQ(m.step(), -0.5f);

    // Freeze: the current segment's start value for 100 steps, then the segment again.
    Modulator f;
    f.init(&rig.params, true);
    for (int i = 0; i < 200; ++i)
        f.step();
    f.freeze();
    for (int i = 0; i < 99; ++i)
        EXPECT_FLOAT_EQ(f.step(), 0.0f);
    for (int i = 0; i < 5; ++i)
        f.step();
    EXPECT_GT(f.step(), 0.0f);
}

TEST(Modulator, FirstTriggerRestartsTheFreePhase)
{
    Rig rig;
    rig.params.setParameter(ModulatorParams::kTrigger, 0.5f); // "1st"
    for (int block = 0; block < 20; ++block)
        rig.params.render(512, 0.0);
    ASSERT_GT(rig.params.freePhase(), 0.0);
    Modulator first;
    first.init(&rig.params, true);
    EXPECT_EQ(rig.params.freePhase(), 0.0);
    rig.params.render(512, 0.0);
    rig.params.render(512, 0.0);
    Modulator second;
    // The free phase trails by one block: the last block before the first note counts too.
    EXPECT_NEAR(rig.params.getStartPhase(false), 1024.0 / kSampleRate, 1e-9);
    second.init(&rig.params, false);
    EXPECT_NEAR(second.remaining, 0.25 - 1024.0 / kSampleRate, 1e-6);
}

TEST(Modulator, RandomVariationAndZeroWidthShapesStayBounded)
{
    Rig rig;
    rig.params.setParameter(ModulatorParams::kRateRandom, 1.0f);
    rig.params.setParameter(ModulatorParams::kAmountRandom, 0.5f);
    rig.params.setParameter(ModulatorParams::kPhaseRandom, 1.0f);
    std::vector<float> y(2000);
    const auto counts = dsptest::realtimeCounts([&] {
        for (int voice = 0; voice < 20; ++voice) {
            Modulator m;
            m.init(&rig.params, false);
            EXPECT_GE(m.rateFactor, std::exp(-1.1514));
            EXPECT_LE(m.rateFactor, std::exp(1.1514));
            for (float& v : y) {
                v = m.step();
                EXPECT_LE(std::fabs(v), 1.0f + 1e-5f);
            }
        }
    });
    EXPECT_TRUE(counts.clean());

    // Every point at phase 0: no segment has width, the voice holds instead of spinning.
    std::vector<unsigned char> flat = shapeBlock({ { 0.0f, 0.5f }, { 0.0f, -0.5f }, { 0.0f, 0.25f } }, 0, 2);
    ASSERT_TRUE(rig.params.setData(flat.data(), static_cast<long>(flat.size())));
    const std::vector<float> held = rig.run(500);
    EXPECT_TRUE(std::isfinite(held.back()));
}

} // namespace
