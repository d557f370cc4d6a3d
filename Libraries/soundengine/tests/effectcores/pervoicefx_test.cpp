// The per-voice effects: mode 0 untouched, the compressor's floor, the gate's
// -60 dB threshold and range, glides, mode switches, and every mode clean and
// allocation-free under a real-time scope.
#include "soundengine/dsp/pervoicefx.h"

#include "dsptestsupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace
{

std::vector<float> stereoNoise(int frames, float amplitude, unsigned seed = 1)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> d(-amplitude, amplitude);
    std::vector<float> x(static_cast<std::size_t>(2 * frames));
    for (float& v : x)
        v = d(random);
    return x;
}

struct Slot {
    std::array<float, PerVoiceFxParams::kValues> values { 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f };
    PerVoiceFxParams params;
    PerVoiceFX voice;

    explicit Slot(int mode, float rate = 44100.0f)
    {
        params.reset(1.0f / rate, 512, values.data());
        params.setMode(mode);
        float defaultValue = 0.0f;
        for (int i = 0; i < 4; ++i) {
            (void)params.getParameterInfo(i, nullptr, &defaultValue);
            params.setParameter(i, defaultValue);
        }
        voice.init(&params);
    }
};

} // namespace

TEST(PerVoiceFx, ModeZeroIsBitIdentical)
{
    Slot slot(PerVoiceFxParams::None);
    std::vector<float> x = stereoNoise(512, 1.0f);
    x[3] = 1e-40f;
    const std::vector<float> in = x;
    slot.voice.processInterleavedStereo(x.data(), 512);
    EXPECT_EQ(std::memcmp(x.data(), in.data(), x.size() * sizeof(float)), 0);
    const char* name = nullptr;
    float def = 0.0f;
    slot.params.setMode(PerVoiceFxParams::Gate);
    (void)slot.params.getParameterInfo(0, &name, &def);
    EXPECT_STREQ(name, "Thresh");
    (void)slot.params.getParameterInfo(4, &name, &def);
    EXPECT_STREQ(name, "");
    EXPECT_FLOAT_EQ(def, 0.5f);
}

TEST(PerVoiceFx, CompFloorAndGateThreshold)
{
    Slot comp(PerVoiceFxParams::Comp);
    comp.params.setParameter(0, 1.0f); // 40 dB of drive: c far above 0.95
    comp.params.setParameter(2, 0.0f); // instant attack
    std::vector<float> loud(2 * 44100, 0.9f);
    comp.voice.processInterleavedStereo(loud.data(), 44100);
    // The gain settles at the floor: out = x × drive × gain² × level at steady state.
    const float drive = std::exp(4.0f);
    const float level = 0.25f;
    const float out = loud[2 * 44099];
    const float gain = std::sqrt(out / (0.9f * drive * level));
    EXPECT_NEAR(gain, 0.09075f, 2e-4f);

    Slot gate(PerVoiceFxParams::Gate);
    gate.params.setParameter(0, 0.0f);
    EXPECT_NEAR(20.0f * std::log10(gate.params.gate.threshold), -60.0f, 0.1f);
    gate.params.setParameter(1, 1.0f);
    gate.params.setParameter(3, 0.0f);
    std::vector<float> quiet(2 * 44100, 0.0005f);
    gate.voice.processInterleavedStereo(quiet.data(), 44100);
    EXPECT_GT(quiet[0], 0.0f);
    EXPECT_NEAR(quiet[2 * 44099], 0.0f, 1e-6f) << "below -60 dB the gate closes";
    std::vector<float> above(2 * 4410, 0.01f);
    gate.voice.processInterleavedStereo(above.data(), 4410);
    EXPECT_NEAR(above[2 * 4409], 0.01f, 1e-4f);
}

TEST(PerVoiceFx, GlidesAndModeSwitches)
{
    PerVoiceFxParams p;
    p.reset(1.0f / 44100.0f, 512, nullptr);
    std::array<float, 6> values {};
    p.reset(1.0f / 44100.0f, 512, values.data());
    EXPECT_FLOAT_EQ(p.dezipRate, 32.0f / 44100.0f);
    p.reset(1.0f / 44100.0f, 4096, values.data());
    EXPECT_FLOAT_EQ(p.dezipRate, 1.0f / 4096.0f);
    float current = 0.5f;
    EXPECT_EQ(p.dezipStep(current, 0.5005f), 0.0f);
    EXPECT_EQ(current, 0.5005f);

    Slot slot(PerVoiceFxParams::Phaser);
    std::vector<float> x = stereoNoise(512, 0.5f);
    slot.voice.processInterleavedStereo(x.data(), 512);
    slot.params.setMode(PerVoiceFxParams::None);
    x = stereoNoise(512, 0.5f, 2);
    const std::vector<float> in = x;
    slot.voice.processInterleavedStereo(x.data(), 512);
    EXPECT_EQ(x, in);
}

TEST(PerVoiceFx, EveryModeRendersCleanInRealtime)
{
    std::array<PerVoiceFxParams, PerVoiceFxChain::kSlots> params;
    std::array<std::array<float, 6>, PerVoiceFxChain::kSlots> values {};
    bool clean = true;
    for (int mode = 1; mode < PerVoiceFxParams::kModes; ++mode) {
        for (std::size_t s = 0; s < params.size(); ++s) {
            values[s].fill(0.8f);
            params[s].reset(1.0f / 48000.0f, 512, values[s].data());
            params[s].setMode(s == 0 ? mode : (mode + static_cast<int>(s) * 4) % PerVoiceFxParams::kModes);
            for (int i = 0; i < 4; ++i)
                params[s].setParameter(i, 0.8f);
        }
        PerVoiceFxChain chain;
        chain.init(params);
        std::vector<float> block = stereoNoise(512, 0.5f, static_cast<unsigned>(mode));
        const auto counts = dsptest::realtimeCounts([&] {
            for (int n = 0; n < 200; ++n) {
                if (n >= 20)
                    std::fill(block.begin(), block.end(), 0.0f);
                chain.processInterleavedStereo(block.data(), 512);
                for (float v : block)
                    clean = clean && std::isfinite(v) && std::fpclassify(v) != FP_SUBNORMAL;
            }
        });
        EXPECT_TRUE(counts.clean()) << mode;
        EXPECT_TRUE(clean) << mode;
    }
}
