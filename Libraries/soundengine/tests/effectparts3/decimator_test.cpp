// The decimator part beside a double-precision model of both paths, its
// hold, quantiser, rectifier and DC bias read back from the output, the LFO
// shapes, the per-part LfoRate record, bad values and the render path.
#include "../effectparts1/fx1realtime.h"
#include "../effectparts1/fx1rig.h"

#include "soundengine/parts/effects/decimator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

// A named namespace: the program is built in batches.
namespace decimatortest
{

using fx1::Stereo;
using Rig = fx1::Rig<Decimator>;

// The part's arithmetic in double precision at fixed settings and a fixed
// hold (LFO and envelope depths 0, noise 0). The hold countdown is kept in
// single precision as the part keeps it, so that both take their samples on
// the same frames.
struct Model {
    double levels, step, bias, rectify, dcK, drive = 1.0, clipScale = 0.5, a = 1.0, b = 1.0;
    float hold = 1.0f;
    bool antiAlias = false, clip = false;

    double quantise(double x) const
    {
        if (clip) {
            x *= drive;
            x = (std::fabs(x + 1.0) - std::fabs(x - 1.0)) * clipScale;
        }
        const double q = antiAlias ? levels * 0.5 : levels;
        double y = (std::trunc(x * q + bias) - bias) * step;
        return (2.0 * std::fabs(y) - y) * rectify + y;
    }

    std::vector<double> run(const std::vector<float>& in) const
    {
        const LinBli::Table& table = LinBli::table();
        std::vector<double> out;
        float countdown = 0.5f;
        double held = 0.0, dc = 0.0, last = 0.0, previousF = 0.0;
        double s1 = 0, y1 = 0, s2 = 0, y2 = 0, py1 = 0, s3 = 0, y3 = 0, s4 = 0, y4 = 0, py3 = 0;
        double ring[16] = {};
        int index = 0;
        for (const float x : in) {
            double f = x;
            if (antiAlias) {
                s1 += (x + 1e-8 - y1 - s1) * a;
                y1 += s1 * a;
                s2 += (y1 + py1 - 0.32 * s2 - y2) * 1.7 * a;
                y2 += s2 * 1.7 * a;
                py1 = y1;
                f = y2;
            }
            countdown -= 1.0f;
            if (countdown < 0.0f) {
                if (!antiAlias) {
                    held = quantise(f);
                } else {
                    const double q = quantise(f + (f - previousF) * countdown);
                    const double d = std::clamp(-static_cast<double>(countdown), 0.0, 0.99998) * 64.0;
                    const int k = static_cast<int>(d);
                    const double m = d - k;
                    for (int t = 0; t < 16; ++t) {
                        const auto at = static_cast<std::size_t>(k + 64 * t);
                        ring[(index + t) % 16] += (q - last) * (table[at] * (1.0 - m) + table[at + 1] * m);
                    }
                    last = q;
                }
                countdown += hold;
            }
            double wet = held;
            if (antiAlias) {
                previousF = f;
                const double o = ring[index] + 1e-8;
                ring[index] = 0.0;
                index = (index + 1) % 16;
                held = held * (1.0 - dcK) + o;
                s3 += (held * 0.5 - y3 - s3) * b;
                y3 += s3 * b;
                s4 += (y3 + py3 - 0.32 * s4 - y4) * 1.7 * b;
                y4 += s4 * 1.7 * b;
                py3 = y3;
                wet = y4;
            }
            dc += (wet - dc) * dcK;
            out.push_back(wet - dc);
        }
        return out;
    }
};

// The held values behind a fully wet plain-mode output: the DC follower
// (dc += (h - dc) k, out = h - dc) undone.
std::vector<double> heldValues(const std::vector<float>& out, double rate)
{
    const double k = 100.0 / rate;
    std::vector<double> held;
    double dc = 0.0;
    for (const float o : out) {
        const double rise = o / (1.0 - k);
        held.push_back(dc + rise);
        dc += rise * k;
    }
    return held;
}

TEST(DecimatorPart, FollowsTheDoubleModelOnBothPaths)
{
    struct Case {
        float bitDepth, sampleRate, rectify, clip, dcBias;
        bool antiAlias;
    };
    for (const Case c : { Case { 0.5f, 0.6f, 0.0f, 0.0f, 0.5f, false }, Case { 0.7f, 0.3f, 0.5f, 0.3f, 0.1f, false },
             Case { 0.5f, 0.6f, 0.0f, 0.0f, 0.5f, true }, Case { 0.8f, 0.4f, 1.0f, 0.2f, 0.5f, true },
             Case { 0.0f, 0.5f, 0.0f, 0.0f, 1.0f, true } }) {
        Rig rig;
        rig.set(Decimator::kBitDepth, c.bitDepth);
        rig.set(Decimator::kSampleRate, c.sampleRate);
        rig.set(Decimator::kRectify, c.rectify);
        rig.set(Decimator::kClip, c.clip);
        rig.set(Decimator::kDcBias, c.dcBias);
        rig.set(Decimator::kAntiAlias, c.antiAlias ? 1.0f : 0.0f);
        rig.part.reset(&rig.stream);
        const double levels = std::exp(15.942 * c.bitDepth * c.bitDepth);
        Model m { levels, levels < 4.0 ? 0.25 : 1.0 / levels, 100.0 + 0.001 + 0.499 * c.dcBias * c.dcBias,
            (c.rectify * c.rectify - c.rectify) * 0.66667 + c.rectify, 100.0 / 44100.0, 1.0, 0.5, 1.0, 1.0, 1.0f };
        m.hold = rig.part.holdFactor();
        m.antiAlias = c.antiAlias;
        m.clip = c.clip > 0.0f;
        m.drive = std::exp(4.605 * c.clip);
        m.clipScale = m.drive > 4.0 ? 0.125 : 0.5 / m.drive;
        m.a = std::min(1.0, 3.2 * std::exp(0.0) / m.hold);
        m.b = std::min(1.0, 3.2 * std::exp(0.25 * 2.7726) / m.hold);
        ASSERT_GT(m.hold, 2.0f);
        const Stereo in = fx1::seededNoise(44100, 0.7f, 11);
        const Stereo out = rig.render(in);
        const std::vector<double> left = m.run(in.left), right = m.run(in.right);
        // Where a value falls within rounding of a quantiser step the two may
        // pick neighbouring steps for one held sample: those frames are few.
        std::size_t apart = 0;
        double peak = 0.0;
        for (std::size_t k = 0; k < left.size(); ++k) {
            apart += std::fabs(out.left[k] - left[k]) > 1e-4 ? 1 : 0;
            apart += std::fabs(out.right[k] - right[k]) > 1e-4 ? 1 : 0;
            peak = std::max(peak, std::fabs(left[k]));
        }
        EXPECT_GT(peak, 0.1) << c.bitDepth;
        EXPECT_LT(apart, 2 * left.size() / 500) << c.bitDepth << " " << c.antiAlias;
    }
}

TEST(DecimatorPart, HoldAndBitDepthAtTheirEnds)
{
    for (const float rate : { 44100.0f, 48000.0f }) {
        Rig rig(rate);
        EXPECT_FLOAT_EQ(rig.part.holdFactor(), 1.0f) << rate; // SampleRate 1: 50 kHz
        EXPECT_NEAR(rig.part.levelCount() / 8.385e6f, 1.0f, 1e-3f);
        rig.set(Decimator::kSampleRate, 0.0f);
        rig.part.reset(&rig.stream);
        EXPECT_NEAR(rig.part.holdFactor(), rate / 500.0f, 1e-3f);
    }
    // BitDepth 0: one level, a step of 0.25; at DcBias 0.5 lsb the held values are (n - 0.5) quarters.
    Rig rig;
    rig.set(Decimator::kBitDepth, 0.0f);
    rig.set(Decimator::kDcBias, 1.0f);
    EXPECT_FLOAT_EQ(rig.part.levelCount(), 1.0f);
    EXPECT_FLOAT_EQ(rig.part.quantizerStep(), 0.25f);
    const Stereo out = rig.render(fx1::seededNoise(4096, 0.9f, 12));
    for (const double h : heldValues(out.left, 44100.0)) {
        const double steps = h / 0.25 + 0.5;
        ASSERT_NEAR(steps, std::round(steps), 1e-4) << h;
        ASSERT_LE(std::fabs(h), 0.4);
    }
}

TEST(DecimatorPart, RectifyAndDcBiasReadBackFromTheOutput)
{
    const Stereo in = fx1::seededNoise(8192, 0.8f, 13);
    {
        Rig rig;
        rig.set(Decimator::kRectify, 1.0f);
        rig.part.reset(&rig.stream);
        const std::vector<double> held = heldValues(rig.render(in).left, 44100.0);
        for (std::size_t k = 0; k < held.size(); ++k)
            ASSERT_NEAR(held[k], 2.0 * std::fabs(in.left[k]), 1e-5) << k;
    }
    {
        Rig rig;
        rig.set(Decimator::kRectify, 0.5f);
        EXPECT_NEAR(rig.part.rectifyTarget(), 1.0f / 3.0f, 1e-5f);
        rig.part.reset(&rig.stream);
        const std::vector<double> held = heldValues(rig.render(in).left, 44100.0);
        for (std::size_t k = 0; k < held.size(); ++k)
            ASSERT_NEAR(held[k], in.left[k] > 0.0f ? 4.0 / 3.0 * in.left[k] : 0.0, 1e-5) << k;
    }
    // At 16 levels: DcBias 0.5 lsb puts the values on half steps (floor(x Q + 0.5) - 0.5, a
    // set symmetric about zero), its minimum 0.001 just below whole steps (floor(x Q) - 0.001).
    for (const auto& [bias, offset] : { std::pair { 1.0f, 0.5 }, std::pair { 0.0f, 0.001 } }) {
        Rig rig;
        rig.set(Decimator::kBitDepth, std::sqrt(std::log(16.0f) / 15.942f));
        rig.set(Decimator::kDcBias, bias);
        rig.part.reset(&rig.stream);
        const float step = rig.part.quantizerStep();
        EXPECT_NEAR(1.0f / step, 16.0f, 1e-3f);
        const std::vector<double> held = heldValues(rig.render(in).left, 44100.0);
        double error = 0.0;
        for (std::size_t k = 0; k < held.size(); ++k) {
            const double steps = held[k] / step + offset;
            ASSERT_NEAR(steps, std::round(steps), 1e-3) << bias << " " << k;
            ASSERT_NEAR(steps, std::floor(in.left[k] / step + offset), 1e-3) << bias << " " << k;
            error += held[k] / step - in.left[k] / step;
        }
        EXPECT_NEAR(error / static_cast<double>(held.size()), -0.5, 0.05) << bias;
    }
}

TEST(DecimatorPart, TheLfoShapesRatesAndTheRateRecord)
{
    Rig rig;
    const float sine = rig.part.lfoRate();
    EXPECT_NEAR(sine, 1.0f * 32.0f / 44100.0f, 1e-6f); // 1 Hz at 0.5, a tick of 32 frames
    for (const float wave : { 4.0f, 5.0f, 6.0f }) {
        rig.set(Decimator::kLfoWave, wave / 6.0f);
        EXPECT_FLOAT_EQ(rig.part.lfoRate(), 2.0f * sine) << wave;
    }
    rig.set(Decimator::kLfoWave, 3.0f / 6.0f);
    EXPECT_FLOAT_EQ(rig.part.lfoRate(), sine);

    // Synced: one cycle a beat at "4", the record shows note values for this part only.
    struct Recorder : qkObserver {
        void notify(qkDSP*, int code, int index, float, const void*, int) override
        {
            if (code == kParameterChanged)
                changed.push_back(index);
        }
        std::vector<int> changed;
    } recorder;
    Rig other;
    ASSERT_TRUE(rig.part.addObserver(&recorder));
    rig.set(Decimator::kLfoSync, 1.0f);
    rig.set(Decimator::kLfoRate, 9.0f / 15.0f);
    rig.part.removeObserver(&recorder);
    EXPECT_EQ(recorder.changed, std::vector<int> { Decimator::kLfoRate });
    EXPECT_FLOAT_EQ(rig.part.lfoRate(), static_cast<float>(rig.stream.getBeatsPerFrame()) * 32.0f);
    EXPECT_EQ(rig.text(Decimator::kLfoRate), "4");
    int count = 0;
    EXPECT_NE(rig.part.getParameterInfo(Decimator::kLfoRate)->type->getItemText(count), nullptr);
    EXPECT_EQ(count, 16);
    EXPECT_EQ(other.part.getParameterInfo(Decimator::kLfoRate)->type, &ZqEffect::P_LfoRate());
    EXPECT_EQ(rig.part.getNumParameters(false), 16);
    EXPECT_EQ(rig.part.getNumParameters(true), 17);

    // Locked to the beat at each block; Random keeps its own phase.
    rig.stream.setCurrentBeat(2.25);
    (void)rig.render(Stereo(32, 0.1f), 32);
    EXPECT_NEAR(rig.part.lfo().phase, 0.25f + rig.part.lfoRate(), 1e-4f);
    rig.set(Decimator::kLfoWave, 1.0f);
    const float before = rig.part.lfo().phase;
    rig.stream.setCurrentBeat(7.6);
    (void)rig.render(Stereo(32, 0.1f), 32);
    EXPECT_NEAR(rig.part.lfo().phase, std::fmod(before + rig.part.lfoRate(), 1.0f), 1e-4f);

    // A tempo change reaches the synced step on resync.
    const float at120 = rig.part.lfoRate();
    ASSERT_TRUE(rig.stream.setTempo(60.0));
    rig.part.resync(0, 0.0);
    EXPECT_FLOAT_EQ(rig.part.lfoRate(), 0.5f * at120);
}

TEST(DecimatorPart, AConstantInputDecaysToZero)
{
    for (const bool antiAlias : { false, true }) {
        Rig rig;
        rig.set(Decimator::kAntiAlias, antiAlias ? 1.0f : 0.0f);
        rig.set(Decimator::kSampleRate, 0.5f);
        const Stereo out = rig.render(Stereo(3 * 44100, 0.5f));
        EXPECT_GT(std::fabs(out.left[100]), 0.1f) << antiAlias;
        EXPECT_LT(std::fabs(out.left.back()), 1e-3f) << antiAlias;
        EXPECT_LT(std::fabs(out.right.back()), 1e-3f) << antiAlias;
    }
}

TEST(DecimatorPart, BadValuesRatesAndTheRenderPath)
{
    for (const float rate : { 8000.0f, 16000.0f, 192000.0f }) {
        for (const bool antiAlias : { false, true }) {
            Rig rig(rate);
            rig.set(Decimator::kAntiAlias, antiAlias ? 1.0f : 0.0f);
            rig.set(Decimator::kSampleRate, 0.2f);
            rig.set(Decimator::kLfoDepth, 1.0f);
            rig.set(Decimator::kEnvDepth, 0.0f);
            rig.set(Decimator::kClip, 1.0f);
            rig.set(Decimator::kNoise, 1.0f);
            rig.set(Decimator::kLfoWave, 1.0f);
            const Stereo out = rig.render(fx1::seededNoise(static_cast<std::size_t>(rate), 4.0f, 14), 1024);
            EXPECT_TRUE(fx1::allFinite(out)) << rate;
            EXPECT_GE(rig.part.holdFactor(), 1.0f);
            EXPECT_LE(rig.part.holdFactor(), std::max(1.0f, rate / 440.0f));
        }
    }
    Rig rig;
    const float levels = rig.part.levelCount();
    rig.set(Decimator::kBitDepth, std::numeric_limits<float>::quiet_NaN());
    rig.set(Decimator::kDcBias, std::numeric_limits<float>::infinity());
    EXPECT_FLOAT_EQ(rig.part.levelCount(), levels);
    EXPECT_FALSE(rig.part.setData(0x5A717A7A, nullptr, 0)); // 'Zqzz': nothing to tame
    EXPECT_FALSE(rig.part.setData(0x44564343, nullptr, 0)); // 'DVCC'
    rig.set(Decimator::kAntiAlias, 1.0f);
    Stereo in = fx1::seededNoise(4096, 0.5f, 15);
    in.left[100] = std::numeric_limits<float>::quiet_NaN();
    in.right[200] = std::numeric_limits<float>::infinity();
    EXPECT_TRUE(fx1::allFinite(rig.render(in, 4096)));
    EXPECT_TRUE(fx1::allFinite(rig.render(fx1::seededNoise(4096, 0.5f, 16))));

    if (!ulvo::RealtimeScope::hooksInstalled(ulvo::RealtimeScope::AllocationHook))
        GTEST_SKIP() << "this build counts no allocations";
    Stereo io = fx1::seededNoise(512, 0.5f, 17);
    const ulvo::RealtimeScope::Counts counts = fx1::countSilentTailBlocks(rig, io, [&rig](int block) {
        if (block == 50)
            rig.part.setParameter(Decimator::kSampleRate, 0.3f);
        if (block == 100)
            rig.part.setParameter(Decimator::kAntiAlias, 0.0f);
    });
    EXPECT_EQ(counts.allocations, 0u);
    EXPECT_EQ(counts.lockWaits, 0u);
    EXPECT_EQ(counts.logCalls, 0u);
}

} // namespace decimatortest
