// The fuzz and wah part: beside a double-precision model, pass-through with
// both stages off, the mono fuzz, its fade-in, the envelope switch and its
// ModRate record, the tempo followed on resync, and bad values.
#include "../effectparts1/fx1realtime.h"
#include "../effectparts1/fx1rig.h"

#include "soundengine/parts/effects/fuzzwah.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

// A named namespace: the program is built in batches.
namespace fuzzwahtest
{

using fx1::Stereo;
using Rig = fx1::Rig<FuzzWah>;

// The part's render in double precision at fixed settings (every value at
// its target, LFO mode), fed in blocks of 512 frames at 120 BPM from beat 0.
struct Model {
    double rate = 44100.0;
    double v[FuzzWah::kParameters] = {};

    static double omega(double f) { return 6.283 * f * (1.0 - 3.0 * f * f); }
    static double damping(double x) { return 0.95 * (1.0 - x) * (1.0 - x) * (1.0 - x) + 0.05; }
    static int choice(double x, int count) { return std::clamp(static_cast<int>(x * (count - 1) + 0.5), 0, count - 1); }

    struct Clip {
        double sign = 1.0, previous = 0.0, h = 0.375;
        double process(double y)
        {
            double x = sign * y;
            if (x < 0.0) {
                sign = -sign;
                previous = previous > h ? -h : -previous;
                x = sign * y;
            }
            const double q = previous;
            double r;
            if (x < h && q < h)
                r = 0.5 * (q + x);
            else if (x < h)
                r = h - (h - x) * (h - x) / (2.0 * (q - x));
            else if (q < h)
                r = h - (h - q) * (h - q) / (2.0 * (x - q));
            else
                r = h;
            previous = x;
            return sign * r;
        }
    };

    Stereo run(const Stereo& in) const
    {
        static constexpr double cycles[16] = { 1.0 / 8, 1.0 / 6, 1.0 / 5, 1.0 / 4, 1.0 / 3, 3.0 / 8, 1.0 / 2, 2.0 / 3,
            3.0 / 4, 1.0, 4.0 / 3, 3.0 / 2, 2.0, 8.0 / 3, 3.0, 4.0 };
        static constexpr double table[12] = { 0.34, 0.3, 0.29, 0.25, 0.25, 0.34, 0.53, 0.94, 1.14, 1.32, 1.32, 1.32 };
        const bool fuzzOn = v[FuzzWah::kFuzz] >= 0.5, wahOn = v[FuzzWah::kWah] >= 0.5;
        const bool wahFirst = choice(v[FuzzWah::kOrder], 2) == 1;
        const double mix = v[FuzzWah::kMix], fuzzMix = fuzzOn ? v[FuzzWah::kFuzzMix] : 0.0;
        const double wahMix = wahOn ? v[FuzzWah::kWahMix] : 0.0, outGain = v[FuzzWah::kOutput] * v[FuzzWah::kOutput];
        const double d2 = v[FuzzWah::kDrive] * v[FuzzWah::kDrive];
        const double drive = std::exp(4.6 * d2) - 1.5, bias = d2 > 0.5 ? 0.25 * d2 - 0.25 : -0.125;
        const double tone = ZqEffect::onePoleCoeff(
            static_cast<float>(std::min(0.5, 1000.0 * std::pow(10.0, v[FuzzWah::kTone]) / rate)));
        const double fMin = std::min(0.16, 50.0 * std::pow(80.0, v[FuzzWah::kMinFreq]) / rate);
        const double fMax = std::min(0.16, 50.0 * std::pow(80.0, v[FuzzWah::kMaxFreq]) / rate);
        const double wMin = omega(fMin), logRatio = std::log(omega(fMax) / wMin);
        const double dMin = damping(v[FuzzWah::kMinReso]), dMax = damping(v[FuzzWah::kMaxReso]);
        const int mode = choice(v[FuzzWah::kFilterMode], 3);
        const double modeGain = mode == 1 ? 0.178 : 0.5, sideK = (mode == 0 ? 100.0 : 2000.0) / rate;
        const double o = v[FuzzWah::kModDepth] - 0.5, modDepth = 6.0 * o * std::fabs(o);
        const double c = cycles[choice(v[FuzzWah::kModRate], 16)], k = 32.0 * 40.0 / rate;
        const double preK = 1250.0 / rate, levelK = 315.0 / rate, detK = std::min(1.0, 14000.0 / rate);
        const double pedal = v[FuzzWah::kPedal], bpf = 2.0 / rate; // 120 BPM

        double pre = 0, level = 0, toneBand = 0, toneLow = 0, dc = 0, detBand = 0, detLow = 0, peak = 0, lfo = 0;
        double damp = dMin + (dMax - dMin) * pedal, coefA = std::exp(logRatio * pedal) * wMin, coefB = coefA;
        double bandLevel = 0, bandInc = 0, bandWeight = 0;
        double band[2] = {}, low[2] = {}, side[2] = {}, previous[2] = {};
        int counter = 0;
        Clip clip;
        const auto fuzz = [&](double& l, double& r) {
            const double m = l + r;
            pre += (m - pre) * preK;
            double y = m + (m - pre) * drive;
            level += (std::fabs(y) - level) * levelK;
            if (level > 1.0)
                y /= level;
            const double z = clip.process(y + bias) - bias;
            const double high = z - toneLow - toneBand;
            toneBand += tone * high;
            toneLow += tone * toneBand;
            const double t = toneLow, u = t - 2.37037 * t * t * t;
            dc += (u - dc) * levelK;
            const double w = (u - dc) * outGain;
            l += fuzzMix * (w - l);
            r += fuzzMix * (w - r);
        };
        const auto control = [&] {
            lfo += bpf * 64.0 * c;
            if (lfo > 2.0)
                lfo -= 2.0;
            const double t = lfo > 1.0 ? 2.0 - lfo : lfo;
            const double mod = (6.0 - 4.0 * t) * t * t - 1.0;
            const double p = std::clamp(mod * modDepth + pedal, 0.0, 1.0);
            damp += (dMin + (dMax - dMin) * p - damp) * k;
            coefA += (std::exp(logRatio * p) * wMin - coefA) * k;
            coefB += (coefA - coefB) * k;
            double target = 1e-8;
            bandWeight = mode == 2 ? 0.5 : 0.0;
            if (mode == 1) {
                const double vMin = v[FuzzWah::kMinFreq], vMax = v[FuzzWah::kMaxFreq];
                const double f10 = std::clamp((vMin + (vMax - vMin) * p) * 10.0, 0.0, 10.0);
                const int i = std::min(static_cast<int>(f10), 10);
                target = table[i] + (table[i + 1] - table[i]) * (f10 - i);
                bandWeight = 2.0 * coefB * coefB;
            }
            bandInc = (target - bandLevel) * 40.0 / rate;
            peak = 1e-6;
        };
        const auto wah = [&](double& l, double& r) {
            bandLevel += bandInc;
            double* x[2] = { &l, &r };
            for (int ch = 0; ch < 2; ++ch) {
                const double in = *x[ch], i = in + previous[ch];
                const double high = i - low[ch] - damp * band[ch];
                band[ch] += coefB * high;
                low[ch] += coefB * band[ch] + 1e-8;
                side[ch] += (low[ch] - side[ch]) * sideK;
                const double y = modeGain * (mode == 2 ? high : low[ch] - side[ch]) + bandLevel * band[ch]
                    + bandWeight * (previous[ch] - in);
                previous[ch] = in;
                *x[ch] = in + wahMix * (y - in);
            }
        };

        Stereo out = in;
        for (std::size_t at = 0; at < in.left.size(); at += 512) {
            const double perCycle = 1.0 / c, beat = static_cast<double>(at) * bpf;
            lfo = (std::fmod(beat, perCycle) * 2.0 + 0.05) * c + 0.6;
            for (std::size_t n = at; n < std::min(at + 512, in.left.size()); ++n) {
                double l = in.left[n], r = in.right[n];
                const double m = l + r, high = m - detLow - detBand + 1e-8;
                detBand += detK * high;
                detLow += detK * detBand;
                peak = std::max(peak, high);
                if (fuzzOn && !wahFirst)
                    fuzz(l, r);
                if (wahOn) {
                    if (counter-- <= 0) {
                        counter = 31;
                        control();
                    }
                    wah(l, r);
                }
                if (fuzzOn && wahFirst)
                    fuzz(l, r);
                out.left[n] = static_cast<float>(in.left[n] + (l - in.left[n]) * mix);
                out.right[n] = static_cast<float>(in.right[n] + (r - in.right[n]) * mix);
            }
            for (double* s : { &level, &pre, &dc })
                if (std::fabs(*s) < 1e-8)
                    *s = 0.0;
            if (std::fabs(toneBand) + std::fabs(toneLow) < 1e-8)
                toneBand = toneLow = 0.0;
        }
        return out;
    }
};

TEST(FuzzWahPart, FollowsTheDoubleModelInEveryOrderAndMode)
{
    struct Case {
        float fuzz, order, drive, filterMode, modDepth, mix;
    };
    for (const Case c : { Case { 1.0f, 0.0f, 0.5f, 0.5f, 0.8f, 1.0f }, Case { 1.0f, 1.0f, 0.8f, 0.0f, 0.2f, 0.7f },
             Case { 0.0f, 0.0f, 0.5f, 1.0f, 1.0f, 1.0f }, Case { 1.0f, 0.0f, 0.2f, 0.5f, 0.5f, 1.0f } }) {
        Rig rig;
        Model model;
        const std::pair<long, float> values[] = { { FuzzWah::kFuzz, c.fuzz }, { FuzzWah::kOrder, c.order },
            { FuzzWah::kDrive, c.drive }, { FuzzWah::kFilterMode, c.filterMode }, { FuzzWah::kModDepth, c.modDepth },
            { FuzzWah::kMix, c.mix } };
        for (const auto& [index, value] : values)
            rig.set(index, value);
        for (long i = 0; i < FuzzWah::kParameters; ++i)
            model.v[i] = rig.part.getParameter(i);
        rig.part.reset(&rig.stream);
        const Stereo in = fx1::seededNoise(44100, 0.4f, 31);
        const Stereo out = rig.render(in);
        const Stereo expected = model.run(in);
        double worst = 0.0, peak = 0.0;
        for (std::size_t k = 0; k < in.left.size(); ++k) {
            worst = std::max({ worst, static_cast<double>(std::fabs(out.left[k] - expected.left[k])),
                static_cast<double>(std::fabs(out.right[k] - expected.right[k])) });
            peak = std::max(peak, static_cast<double>(std::fabs(expected.left[k] - in.left[k])));
        }
        EXPECT_GT(peak, 0.05) << c.fuzz << " " << c.filterMode;
        EXPECT_LT(worst, 1e-4) << c.fuzz << " " << c.order << " " << c.filterMode;
    }
}

TEST(FuzzWahPart, BothOffPassesTheInputAndHoldsNoState)
{
    Rig rig;
    rig.set(FuzzWah::kWah, 0.0f);
    (void)rig.render(fx1::seededNoise(44100, 0.5f, 3)); // the wah mix fades out
    const Stereo in = fx1::seededNoise(4096, 0.5f, 4);
    const Stereo out = rig.render(in);
    EXPECT_FALSE(rig.part.fuzzActive());
    EXPECT_FALSE(rig.part.wahActive());
    for (std::size_t i = 0; i < in.left.size(); ++i) {
        ASSERT_NEAR(out.left[i], in.left[i], 1e-6f);
        ASSERT_NEAR(out.right[i], in.right[i], 1e-6f);
    }
}

TEST(FuzzWahPart, FuzzIsMonoAndFadesIn)
{
    Rig rig;
    rig.set(FuzzWah::kWah, 0.0f);
    (void)rig.render(fx1::seededNoise(44100, 0.5f, 3));
    rig.set(FuzzWah::kFuzz, 1.0f);
    const Stereo first = rig.render(fx1::seededNoise(512, 0.5f, 5), 512);
    const Stereo settled = rig.render(fx1::seededNoise(44100, 0.5f, 6));
    // Fully wet the fuzz writes one signal to both channels.
    for (std::size_t i = 40000; i < settled.left.size(); ++i)
        ASSERT_NEAR(settled.left[i], settled.right[i], 1e-6f);
    // The first block is still mostly dry: the channels differ.
    float differ = 0.0f;
    for (std::size_t i = 0; i < first.left.size(); ++i)
        differ = std::max(differ, std::fabs(first.left[i] - first.right[i]));
    EXPECT_GT(differ, 0.01f);
}

TEST(FuzzWahPart, DataIdsAndBadValues)
{
    Rig rig;
    EXPECT_FALSE(rig.part.envMode());
    EXPECT_FALSE(rig.part.setData(0x58585858, nullptr, 0));
    EXPECT_TRUE(rig.part.setData(0x44564343, nullptr, 0)); // 'DVCC'
    EXPECT_TRUE(rig.part.envMode());
    rig.set(FuzzWah::kFuzz, 1.0f);
    rig.set(FuzzWah::kDrive, std::numeric_limits<float>::quiet_NaN());
    for (const float rate : { 8000.0f, 16000.0f, 192000.0f }) {
        Rig r(rate);
        r.set(FuzzWah::kFuzz, 1.0f);
        r.set(FuzzWah::kMaxFreq, 1.0f);
        Stereo in = fx1::seededNoise(8192, 0.8f, 7);
        in.left[10] = std::numeric_limits<float>::infinity();
        const Stereo out = r.render(in);
        for (std::size_t i = 0; i < out.left.size(); ++i)
            ASSERT_TRUE(std::isfinite(out.left[i]) && std::isfinite(out.right[i])) << rate;
    }
}

TEST(FuzzWahPart, TheModRateRecordIsThePartsOwnAndResyncTakesTheTempo)
{
    struct Recorder : qkObserver {
        void notify(qkDSP*, int code, int index, float, const void*, int) override
        {
            if (code == kParameterChanged)
                changed.push_back(index);
        }
        std::vector<int> changed;
    } recorder;
    Rig env, lfo;
    ASSERT_TRUE(env.part.addObserver(&recorder));
    env.set(FuzzWah::kModMode, 1.0f);
    env.part.removeObserver(&recorder);
    EXPECT_EQ(recorder.changed, std::vector<int> { FuzzWah::kModRate });
    EXPECT_EQ(env.part.getParameterInfo(FuzzWah::kModRate)->type, &ZqEffect::P_Percent());
    EXPECT_EQ(lfo.text(FuzzWah::kModRate), "4T");
    env.set(FuzzWah::kModMode, 0.0f);
    EXPECT_EQ(env.text(FuzzWah::kModRate), "4T");

    // At "4T" (1.5 cycles a beat) the LFO moves 16 updates of 64 frames' worth of beats a block.
    lfo.stream.setCurrentBeat(0.0);
    (void)lfo.render(Stereo(512, 0.1f), 512);
    const float at120 = lfo.part.lfoPosition() - (0.05f * 1.5f + 0.6f);
    EXPECT_NEAR(at120, 16.0f * 64.0f * 1.5f * 2.0f / 44100.0f, 1e-5f);
    ASSERT_TRUE(lfo.stream.setTempo(60.0));
    lfo.part.resync(0, 0.0);
    lfo.stream.setCurrentBeat(0.0);
    (void)lfo.render(Stereo(512, 0.1f), 512);
    EXPECT_NEAR(lfo.part.lfoPosition() - (0.05f * 1.5f + 0.6f), 0.5f * at120, 1e-5f);
}

TEST(FuzzWahPart, RendersWithoutAllocationLockOrLog)
{
    if (!ulvo::RealtimeScope::hooksInstalled(ulvo::RealtimeScope::AllocationHook))
        GTEST_SKIP() << "this build counts no allocations";
    Rig rig;
    rig.set(FuzzWah::kFuzz, 1.0f);
    Stereo io = fx1::seededNoise(512, 0.5f, 8);
    const ulvo::RealtimeScope::Counts counts = fx1::countSilentTailBlocks(rig, io, [&rig](int block) {
        if (block == 50)
            rig.part.setParameter(FuzzWah::kModMode, 1.0f);
    });
    EXPECT_EQ(counts.allocations, 0u);
    EXPECT_EQ(counts.lockWaits, 0u);
    EXPECT_EQ(counts.logCalls, 0u);
}

} // namespace fuzzwahtest
