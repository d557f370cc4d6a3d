// The pumper: its countdown to the beat grid, its envelope against a model
// in double precision, its data and parameters, and hostile streams.
#include "fx1rig.h"

#include "soundengine/parts/effects/pumper.h"

#include "ulvo/realtimescope.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <limits>
#include <thread>

namespace
{

using fx1::Rig;
using fx1::Stereo;

// A stream whose bar can be 0 (the stream class refuses to be told so).
class OddStream : public qkStreamInfo
{
public:
    double getBeatsPerBar() const override { return m_bar; }
    double m_bar = 4.0;
};

TEST(Pumper, TheCountdownRunsToTheNextGridPoint)
{
    struct Case {
        float rate;
        double beat;
        float shift;
        std::int64_t frames;
    };
    // 120 BPM, Speed "1/4" (one trigger per beat).
    for (const Case& c : {
             Case { 44100.0f, 3.5, 0.5f, 11025 }, // half a beat before
             Case { 44100.0f, -0.5, 0.5f, 11025 }, // before the reference beat
             Case { 44100.0f, 3.5, 1.0f, 15435 }, // +100 ms
             Case { 44100.0f, 4.0, 0.5f, 1 }, // on a grid point: due now
             Case { 44100.0f, 4.009, 0.5f, 1 }, // within 0.01 beat past it
             Case { 44100.0f, 4.02, 0.5f, 21609 }, // past that: the next point
             Case { 44100.0f, 3.95, 0.0f, 1 }, // -100 ms beyond the next point
             Case { 48000.0f, 3.5, 0.5f, 12000 },
             Case { 48000.0f, 3.5, 1.0f, 16800 },
         }) {
        Rig<Pumper> rig(c.rate, 120.0, c.beat);
        EXPECT_EQ(rig.part.getParameterInfo(Pumper::kSpeed)->type->value2int(rig.part.getParameter(Pumper::kSpeed)), 3);
        rig.set(Pumper::kShift, c.shift);
        rig.part.resync(qkDSP::kResyncJump, 1.0);
        EXPECT_EQ(rig.part.countdown(), c.frames) << c.rate << " beat " << c.beat << " shift " << c.shift;
        // The model: frames to the next beat in double, plus the offset.
        const double b = std::fmod(c.beat + 400.0, 4.0);
        double remaining = 1.0 - std::fmod(b, 1.0);
        if (remaining > 0.99)
            remaining -= 1.0;
        const double shiftMs = 100.0 * (2.0 * c.shift - 1.0) * std::fabs(2.0 * c.shift - 1.0);
        const auto model = std::max<std::int64_t>(1,
            static_cast<std::int64_t>(remaining * c.rate / 2.0) + static_cast<std::int64_t>(shiftMs * c.rate / 1000.0));
        EXPECT_NEAR(static_cast<double>(c.frames), static_cast<double>(model), 1.0);
    }
}

TEST(Pumper, ATempoChangeAloneLeavesThePendingTrigger)
{
    Rig<Pumper> rig(44100.0f, 120.0, 3.5);
    EXPECT_EQ(rig.part.countdown(), 11025);
    (void)rig.stream.setTempo(140.0);
    rig.part.resync(qkDSP::kResyncTempo, 0.0);
    EXPECT_EQ(rig.part.countdown(), 11025);
    EXPECT_NEAR(rig.part.framesPerBeat(), 44100.0f * 60.0f / 140.0f, 0.01f);
    // A jump re-aligns it.
    rig.part.resync(qkDSP::kResyncJump, 0.5);
    EXPECT_EQ(rig.part.countdown(), static_cast<std::int64_t>(0.5f * (44100.0f * 60.0f / 140.0f)));
}

// The gain the envelope gives frame by frame after a trigger at frame 0 from
// idle, in double precision.
std::vector<double> modelGains(
    double rate, double floor, double attack, double hold, double release, double exponent, std::size_t frames)
{
    const double curveScale = std::log(0.01) / std::log(0.9);
    std::vector<double> gains;
    double range = 1.0 - floor, progress = 0.0, last = 1.0, previous = 0.01, next = 0.01, phase = 1.0;
    int stage = 0;
    const double rates[4] = { 1.0 / (attack * rate), 1.0 / (hold * rate), 1.0 / (release * rate), 0.0 };
    for (std::size_t i = 0; i < frames; ++i) {
        double env = 1.0;
        if (i == 0) {
            env = 1.0;
        } else if (stage == 0) {
            env = std::min(last, std::pow(0.01, progress));
        } else if (stage == 1) {
            env = 0.01;
        } else if (stage == 2) {
            if (phase >= 1.0) {
                previous = next;
                next
                    = std::pow(0.9, std::pow(std::max(0.0, 1.0 - (progress + 20.0 * rates[2])), exponent) * curveScale);
                phase = 0.0;
            }
            env = (1.0 - phase) * previous + phase * next;
            phase += 0.05;
        }
        last = env;
        const double gain = env * range + floor;
        gains.push_back(gain);
        if (progress < 1.0) {
            progress += rates[stage];
        } else if (stage < 3) {
            progress = 0.0;
            range = stage == 0 ? 1.0 - gain : 1.0 - floor;
            if (stage == 1) {
                previous = next = 0.01;
                phase = 1.0;
            }
            ++stage;
        }
    }
    return gains;
}

TEST(Pumper, TheEnvelopeFollowsItsClosedForm)
{
    for (const float rate : { 44100.0f, 48000.0f }) {
        for (const float shape : { 0.1f, 0.6f }) {
            Rig<Pumper> rig(rate, 120.0, 4.0);
            rig.set(Pumper::kReleaseShape, shape);
            // On the grid point: due at once, so the envelope starts at frame 1.
            ASSERT_EQ(rig.part.countdown(), 1);
            const std::size_t frames = static_cast<std::size_t>(0.45f * rate);
            const Stereo out = rig.render(Stereo(frames + 1, 1.0f), 64);
            const std::vector<double> model
                = modelGains(rate, 0.04, 0.006, 0.0055, 0.37, std::pow(100.0, static_cast<double>(shape)), frames);
            double worst = 0.0;
            for (std::size_t i = 0; i < frames; ++i)
                worst = std::max(worst, std::fabs(static_cast<double>(out.left[i + 1]) - model[i]));
            EXPECT_LT(worst, 2e-3) << rate << " shape " << shape;
            EXPECT_EQ(out.left, out.right);
            EXPECT_NEAR(*std::min_element(out.left.begin(), out.left.end()), 0.0495f, 5e-4f);
            EXPECT_FLOAT_EQ(out.left.back(), 1.0f);
        }
    }
}

TEST(Pumper, DepthSetsTheFloor)
{
    Rig<Pumper> none(44100.0f, 120.0, 4.0);
    none.set(Pumper::kDepth, 0.0f);
    none.part.reset(&none.stream);
    const Stereo in(44100, 0.7f);
    EXPECT_EQ(none.render(in).left, in.left);

    Rig<Pumper> full(44100.0f, 120.0, 4.0);
    full.set(Pumper::kDepth, 1.0f);
    full.part.reset(&full.stream);
    const Stereo out = full.render(Stereo(8000, 1.0f));
    EXPECT_NEAR(*std::min_element(out.left.begin(), out.left.end()), 0.01f, 1e-3f);
}

TEST(Pumper, GridDipsFallEveryBeatWhateverTheBlock)
{
    // The reference: block 512. Dips on a DC input: where the gain falls through 0.5.
    const auto dips = [](const Stereo& s) {
        std::vector<std::size_t> at;
        for (std::size_t i = 1; i < s.left.size(); ++i)
            if (s.left[i] < 0.5f && s.left[i - 1] >= 0.5f)
                at.push_back(i);
        return at;
    };
    std::vector<float> reference;
    for (const long block : { 512L, 1L, 64L, 511L, 1024L }) {
        for (const float shift : { 0.5f, 1.0f }) {
            Rig<Pumper> rig(44100.0f, 120.0, 0.5);
            rig.set(Pumper::kShift, shift);
            rig.part.resync(qkDSP::kResyncJump, 0.5);
            const Stereo out = rig.render(Stereo(44100 * 3, 1.0f), block);
            const std::vector<std::size_t> at = dips(out);
            ASSERT_EQ(at.size(), 6u) << block;
            // The gain is below 0.5 some frames into the attack.
            const std::size_t first = shift == 0.5f ? 11025 : 15435;
            for (std::size_t k = 0; k < at.size(); ++k) {
                EXPECT_GE(at[k], first + 22050 * k) << block << " dip " << k;
                EXPECT_LE(at[k], first + 22050 * k + 80) << block << " dip " << k;
                if (k > 0) {
                    EXPECT_EQ(at[k] - at[k - 1], 22050u) << block << " dip " << k;
                }
            }
            if (shift == 0.5f) {
                if (reference.empty())
                    reference = out.left;
                for (std::size_t i = 0; i < reference.size(); ++i)
                    ASSERT_NEAR(out.left[i], reference[i], 1e-5f) << block << " frame " << i;
            }
        }
    }
}

TEST(Pumper, DataParametersAndTheManualTrigger)
{
    Rig<Pumper> rig;
    const auto changes = [&] {
        const std::vector<char> bytes = rig.data(Pumper::kCurveChanges);
        std::int32_t n = -1;
        if (bytes.size() == 4)
            std::memcpy(&n, bytes.data(), 4);
        return n;
    };
    EXPECT_EQ(changes(), 0);
    for (long i = 0; i < Pumper::kParameters; ++i)
        rig.set(i, 0.2f);
    EXPECT_EQ(changes(), 5);
    EXPECT_TRUE(rig.data(12).empty());
    EXPECT_TRUE(rig.data(-1).empty());
    EXPECT_EQ(rig.data(Pumper::kSecondsSinceTrigger).size(), 4u);
    // NaN changes nothing.
    const float depth = rig.part.depthGain();
    rig.set(Pumper::kDepth, std::numeric_limits<float>::quiet_NaN());
    EXPECT_FLOAT_EQ(rig.part.depthGain(), depth);
    EXPECT_EQ(changes(), 5);

    // AutoOn off: only the manual trigger dips, and it reads back 0 at once.
    rig.set(Pumper::kAutoOn, 0.0f);
    rig.set(Pumper::kDepth, 0.8f);
    Stereo out = rig.render(Stereo(44100, 1.0f)); // takes up the trigger of the loop above
    out = rig.render(Stereo(44100, 1.0f));
    EXPECT_EQ(*std::min_element(out.left.begin(), out.left.end()), 1.0f);
    EXPECT_EQ(rig.part.countdown(), Pumper::kNoTrigger);
    rig.set(Pumper::kTrigger, 1.0f);
    EXPECT_EQ(rig.part.getParameter(Pumper::kTrigger), 0.0f);
    out = rig.render(Stereo(4096, 1.0f));
    EXPECT_LT(*std::min_element(out.left.begin(), out.left.end()), 0.1f);
    // Attack and hold of 0.2 last 21 ms and 20.5 ms.
    EXPECT_LT(out.left[1000], 0.1f);
    // The texts.
    rig.set(Pumper::kShift, 1.0f);
    EXPECT_EQ(rig.text(Pumper::kShift), "100.0");
    rig.set(Pumper::kSpeed, 0.0f);
    EXPECT_EQ(rig.text(Pumper::kSpeed), "Bar");
    EXPECT_FLOAT_EQ(rig.part.speed(), 0.25f);
}

TEST(Pumper, BuildsWithoutParentOrStream)
{
    Pumper part(nullptr, nullptr);
    EXPECT_EQ(part.countdown(), 22050);
    EXPECT_EQ(part.stage(), Pumper::kIdle);
    // Rendered before any reset it passes the signal and schedules nothing.
    Stereo s(30000, 0.5f);
    float* io[2] = { s.left.data(), s.right.data() };
    long flags = 0;
    part.render(io, io, 30000, flags, 0);
    EXPECT_TRUE(fx1::allFinite(s));
    EXPECT_EQ(part.countdown(), Pumper::kNoTrigger);
}

TEST(Pumper, NoGridWhileTempoOrBarIsZero)
{
    OddStream stream;
    stream.setSampleRate(44100.0f);
    (void)stream.setTempo(0.0);
    stream.setCurrentBeat(0.5);
    Pumper part;
    part.reset(&stream);
    EXPECT_EQ(part.countdown(), Pumper::kNoTrigger);
    Stereo s(20000, 1.0f);
    float* io[2] = { s.left.data(), s.right.data() };
    long flags = 0;
    part.render(io, io, 20000, flags, 0);
    EXPECT_TRUE(fx1::allFinite(s));
    EXPECT_EQ(*std::min_element(s.left.begin(), s.left.end()), 1.0f);

    (void)stream.setTempo(120.0);
    stream.m_bar = 0.0;
    part.resync(qkDSP::kResyncTempo, 0.0);
    part.render(io, io, 512, flags, 0);
    EXPECT_EQ(part.countdown(), Pumper::kNoTrigger);
    stream.m_bar = std::numeric_limits<double>::quiet_NaN();
    part.render(io, io, 512, flags, 0);
    EXPECT_EQ(part.countdown(), Pumper::kNoTrigger);
    // Both positive again: the grid is taken up at the next block.
    stream.m_bar = 4.0;
    part.render(io, io, 1, flags, 0);
    EXPECT_GT(part.countdown(), 0);
}

TEST(Pumper, RenderIsRealtimeCleanWhileAHostMovesItsParameters)
{
    Rig<Pumper> rig;
    std::atomic<bool> done { false };
    std::atomic<bool> finite { true };
    ulvo::RealtimeScope::Counts counts;
    std::thread audio([&] {
        Stereo block(512, 0.5f);
        float* io[2] = { block.left.data(), block.right.data() };
        long flags = 0;
        rig.part.render(io, io, 512, flags, 0);
        ulvo::RealtimeScope scope;
        int blocks = 0;
        while (!done.load(std::memory_order_acquire) || blocks < 50) {
            rig.part.render(io, io, 512, flags, 0);
            for (float& v : block.left) {
                finite = finite && std::isfinite(v);
                v = 0.5f;
            }
            ++blocks;
        }
        counts = scope.counts();
    });
    for (int i = 0; i < 10000; ++i)
        rig.set(i % Pumper::kParameters, static_cast<float>((i * 37) % 101) / 100.0f);
    done.store(true, std::memory_order_release);
    audio.join();
    EXPECT_TRUE(counts.clean());
    EXPECT_TRUE(finite.load());
}

} // namespace
