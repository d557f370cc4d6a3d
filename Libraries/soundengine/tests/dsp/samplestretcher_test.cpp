// The sample stretcher: its cross-fade constants, the one-head reading, the
// ends and loops, half windows, 16-bit data, bad values, and grain-mode
// stretching of a sox-made sine and click track.

#include "dsptestsupport.h"

#include "soundengine/dsp/grainstretch.h"
#include "soundengine/dsp/samplestretcher.h"

#include "testsupport/sox.h"
#include "testsupport/tempfolder.h"

#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <cstring>

namespace
{

std::vector<float> ramp(int frames, int channels)
{
    std::vector<float> x(static_cast<std::size_t>(frames * channels));
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] = 0.001f * static_cast<float>(i * i % 997) - 0.4f;
    return x;
}

TEST(SampleStretcher, CrossfadeConstants)
{
    std::vector<float> data(16);
    SampleStretcher s;
    s.init(data.data(), 1, 16);
    s.crossfadeShape(1.0f, false);
    EXPECT_EQ(s.sampleScale, 0.5f);
    EXPECT_EQ(s.fadeK0, 0.5f * (0.5f + 0.2071f));
    EXPECT_EQ(s.fadeK1, 0.5f);
    EXPECT_EQ(s.fadeK2, 0.5f * -0.8284f);
    EXPECT_EQ(s.fadeK3, 0.0f);
    s.crossfadeShape(0.0f, true);
    EXPECT_EQ(s.fadeK1, 0.75f);
    EXPECT_EQ(s.fadeK3, -1.0f);
    std::vector<std::int16_t> ints(16);
    s.init(ints.data(), 1, 16);
    s.crossfadeShape(1.0f, true);
    EXPECT_EQ(s.sampleScale, 1.0f / 65536.0f);
    EXPECT_EQ(s.fadeK0, (0.5f + 0.2071f) / 65536.0f);
}

TEST(SampleStretcher, OneHeadReadsTwicePerFrameAndAverages)
{
    const std::vector<float> x = ramp(64, 1);
    SampleStretcher s;
    s.init(x.data(), 1, 64);
    s.crossfadeShape(0.0f, false);
    s.start(10.0, 10.0, 0.0f, 0.0f);
    std::vector<float> out(20);
    ASSERT_EQ(s.render(out.data(), nullptr, 20, 1.0f), 20);
    for (std::size_t k = 1; k <= 20; ++k)
        EXPECT_NEAR(out[k - 1], 0.25f * x[10 + k - 1] + 0.75f * x[10 + k], 1e-6f) << k;
}

TEST(SampleStretcher, EndsAndLoops)
{
    const std::vector<float> x = ramp(32, 2);
    std::vector<float> left(64), right(64);
    SampleStretcher s;
    s.init(x.data(), 2, 32);
    s.crossfadeShape(0.0f, false);
    // Forward without a loop: stops at the last frame.
    s.start(20.0, 20.0, 0.0f, 0.0f);
    EXPECT_EQ(s.render(left.data(), right.data(), 64, 1.0f), 10);
    EXPECT_TRUE(s.finished);
    EXPECT_EQ(s.outPosA, 31 * 2);
    EXPECT_EQ(s.render(left.data(), right.data(), 64, 1.0f), 0);

    // A loop of 8 frames: from the last frame back to 8 frames before it.
    s.start(28.0, 28.0, 0.0f, 0.0f);
    s.loopFrames = 8;
    EXPECT_EQ(s.render(left.data(), right.data(), 3, 1.0f), 3);
    EXPECT_EQ(s.outPosA, (31 - 8) * 2);
    EXPECT_FALSE(s.finished);

    // Reverse: from frame 0 to frame 8.
    s.start(2.0, 2.0, 0.0f, 0.0f);
    s.outStep = s.inStep = -2;
    EXPECT_EQ(s.render(left.data(), right.data(), 2, 1.0f), 2);
    EXPECT_EQ(s.outPosA, 8 * 2);
    // A loop longer than the data stops at frame 0 going forward.
    s.outStep = s.inStep = 2;
    s.loopFrames = 100;
    EXPECT_TRUE(s.loop(1));
    EXPECT_EQ(s.outPosA, 0);
    s.loopFrames = 0;
    EXPECT_FALSE(s.loop(2));
    EXPECT_TRUE(s.finished);
    s.outPosA = 40;
    EXPECT_TRUE(s.checkOverrun(40, 1000));
    EXPECT_FALSE(s.checkOverrun(1000, 1000));
}

TEST(SampleStretcher, HalfWindowsEndAndThePhaseGoesOn)
{
    const std::vector<float> x = ramp(4096, 1);
    SampleStretcher s;
    s.init(x.data(), 1, 4096);
    s.crossfadeShape(1.0f, true);
    constexpr float kHalfWindow = 100.0f; // source frames
    s.start(0.0, 0.0, 0.0f, 1.0f / kHalfWindow);
    std::vector<float> out(1000);
    const int first = s.render(out.data(), nullptr, 1000, 0.5f);
    // 100 source frames at rate 0.5: about 200 output frames.
    EXPECT_NEAR(first, 200, 1);
    EXPECT_TRUE(s.started);
    const float h = 0.5f / kHalfWindow;
    // The phase that ended the window, less h and 1.
    EXPECT_GE(s.phase, -0.5f - h);
    EXPECT_LT(s.phase, -0.5f);
    const float ended = s.phase;
    s.render(out.data(), nullptr, 1, 0.5f);
    EXPECT_FLOAT_EQ(s.phase, ended + h) << "continues at e − 1";
    // A phase far below the window is raised to −0.5 − h.
    s.phase = -7.0f;
    s.render(out.data(), nullptr, 1, 0.5f);
    EXPECT_FLOAT_EQ(s.phase, -0.5f);
    s.nextHalfWindow(h);
    EXPECT_FLOAT_EQ(s.phase, -1.5f - h);
}

TEST(SampleStretcher, MonoFillsTheLeftAndSixteenBitsEqualFloatsOver32768)
{
    std::vector<std::int16_t> ints(2 * 512);
    std::vector<float> floats(ints.size());
    for (std::size_t i = 0; i < ints.size(); ++i) {
        ints[i] = static_cast<std::int16_t>((static_cast<int>(i) * 7919) % 65536 - 32768);
        floats[i] = static_cast<float>(ints[i]) / 32768.0f;
    }
    for (const int heads : { 1, 2, 4 }) {
        SampleStretcher a, b;
        a.init(ints.data(), 2, 512);
        b.init(floats.data(), 2, 512);
        for (SampleStretcher* s : { &a, &b }) {
            s->crossfadeShape(0.6f, true);
            s->start(3.25, 40.5, heads == 4 ? 0.3f : 0.0f, heads == 1 ? 0.0f : 0.02f);
        }
        std::vector<float> al(300), ar(300), bl(300), br(300);
        const int na = a.render(al.data(), ar.data(), 300, 0.73f);
        const int nb = b.render(bl.data(), br.data(), 300, 0.73f);
        ASSERT_EQ(na, nb) << heads;
        for (int i = 0; i < na; ++i) {
            ASSERT_EQ(al[static_cast<std::size_t>(i)], bl[static_cast<std::size_t>(i)]) << heads << " " << i;
            ASSERT_EQ(ar[static_cast<std::size_t>(i)], br[static_cast<std::size_t>(i)]) << heads << " " << i;
        }
    }
    std::vector<float> mono(256, 0.5f), left(64, 9.0f), right(64, 9.0f);
    SampleStretcher s;
    s.init(mono.data(), 1, 256);
    s.crossfadeShape(0.0f, false);
    s.start(0.0, 0.0, 0.0f, 0.0f);
    ASSERT_EQ(s.render(left.data(), right.data(), 64, 1.0f), 64);
    EXPECT_FLOAT_EQ(left[10], 0.5f);
    EXPECT_EQ(right[10], 9.0f);
}

TEST(SampleStretcher, BadValuesStopTheHeadWithSilenceNotAnException)
{
    const std::vector<float> x = ramp(256, 2);
    std::vector<float> left(32, 1.0f), right(32, 1.0f);
    SampleStretcher s;
    s.init(x.data(), 2, 256);
    s.crossfadeShape(0.0f, true);
    const struct {
        const char* what;
        float frac;
        float rate;
        std::int32_t pos;
    } rows[] = {
        { "NaN fraction", NAN, 1.0f, 0 },
        { "infinite fraction", INFINITY, 1.0f, 0 },
        { "NaN rate", 0.0f, NAN, 0 },
        { "negative rate", 0.0f, -1.0f, 0 },
        { "rate too fast", 0.0f, 1000.0f, 0 },
        { "head before the data", 0.0f, 1.0f, -2 },
    };
    std::uint32_t bad = 0;
    for (const auto& r : rows) {
        s.start(10.0, 10.0, 0.0f, 0.01f);
        s.outFracA = r.frac;
        s.outPosA = r.pos == 0 ? s.outPosA : r.pos;
        std::fill(left.begin(), left.end(), 1.0f);
        EXPECT_NO_THROW(s.render(left.data(), right.data(), 32, r.rate)) << r.what;
        EXPECT_TRUE(s.finished) << r.what;
        EXPECT_EQ(s.badValues, ++bad) << r.what;
        EXPECT_EQ(*std::max_element(left.begin(), left.end()), 0.0f) << r.what;
    }
    EXPECT_TRUE(s.takeBadValueNotice());
    EXPECT_FALSE(s.takeBadValueNotice()) << "once per run of bad values";
    EXPECT_FALSE(s.checkForHealth(NAN));
    EXPECT_TRUE(s.checkForHealth(1.0f));
    EXPECT_TRUE(s.takeBadValueNotice());
}

TEST(SampleStretcher, RenderAllocatesNothing)
{
    const std::vector<float> x = ramp(44100, 2);
    std::vector<float> left(512), right(512);
    GrainStretch stretch;
    stretch.bind(x.data(), 2, 44100, 44100.0f);
    ASSERT_TRUE(stretch.start({ 0.5f, 3.0f, 4, 0.04f }));
    SampleStretcher plain;
    plain.init(x.data(), 2, 44100);
    plain.crossfadeShape(1.0f, false);
    plain.start(0.0, 0.0, 0.0f, 0.0f);
    const auto counts = dsptest::realtimeCounts([&] {
        for (int block = 0; block < 20; ++block) {
            stretch.render(left.data(), right.data(), 512);
            plain.render(left.data(), right.data(), 512, 1.3f);
        }
    });
    EXPECT_TRUE(counts.clean());
}

// sox writes the file as raw stereo floats: a 440 Hz sine on the left, a
// click train (4 Hz, 2 % duty) on the right.
std::vector<float> soxSineAndClicks(const testsupport::TempFolder& folder, double seconds)
{
    const QString path = folder.file("sine.f32");
    const int rc = QProcess::execute("sox",
        { "-n", "-r", "44100", "-c", "2", "-b", "32", "-e", "floating-point", "-t", "raw", path, "synth",
            QString::number(seconds), "sine", "440", "square", "4", "0", "0", "2" });
    EXPECT_EQ(rc, 0);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    std::vector<float> data(static_cast<std::size_t>(bytes.size()) / sizeof(float));
    std::memcpy(data.data(), bytes.constData(), data.size() * sizeof(float));
    return data;
}

std::vector<float> stretched(
    const std::vector<float>& data, const GrainStretch::Settings& settings, std::vector<float>* rightOut = nullptr)
{
    const int frames = static_cast<int>(data.size() / 2);
    GrainStretch stretch;
    stretch.bind(data.data(), 2, frames, 44100.0f);
    EXPECT_TRUE(stretch.start(settings));
    std::vector<float> left, right;
    std::vector<float> l(512), r(512);
    for (int guard = 0; guard < 100000 && !stretch.finished(); ++guard) {
        const int n = stretch.render(l.data(), r.data(), 512);
        left.insert(left.end(), l.begin(), l.begin() + n);
        right.insert(right.end(), r.begin(), r.begin() + n);
        if (n < 512)
            break;
    }
    if (rightOut)
        *rightOut = right;
    return left;
}

TEST(GrainStretch, HalfRateDoublesASinesLengthAtItsPitchAndTransposesWhenAsked)
{
    if (!testsupport::haveSox())
        GTEST_SKIP() << "no sox";
    testsupport::TempFolder folder;
    const std::vector<float> data = soxSineAndClicks(folder, 2.0);
    ASSERT_EQ(data.size(), 2u * 88200u);
    const double window = 0.04 * 44100.0;
    for (const int heads : { 2, 4 }) {
        std::vector<float> clicks;
        const std::vector<float> out = stretched(data, { 0.5f, 0.0f, heads, 0.04f }, &clicks);
        EXPECT_NEAR(static_cast<double>(out.size()), 2.0 * 88200.0, window) << heads;
        const double hz = dsptest::frequencyOf(out, 4410, out.size() - 4410, 44100.0);
        EXPECT_NEAR(hz, 440.0, 4.4) << heads;
        // The 8 clicks of 2 s are spread over 4 s; grains may repeat a click
        // (a window overlaps it more than once) but never lose one. Four
        // heads mix two places half a half window apart, which blurs them.
        for (const float v : clicks)
            ASSERT_LE(std::fabs(v), 1.0f) << heads;
        if (heads == 4)
            continue;
        int onsets = 0;
        bool high = false;
        for (const float v : clicks) {
            if (!high && v > 0.4f)
                ++onsets;
            high = v > 0.4f ? true : v < -0.4f ? false : high;
        }
        EXPECT_GE(onsets, 8) << heads;
        EXPECT_LE(onsets, 40) << heads;
        EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](float v) { return std::isfinite(v); }));
    }
    const std::vector<float> up = stretched(data, { 0.5f, 12.0f, 2, 0.04f });
    EXPECT_NEAR(dsptest::frequencyOf(up, 4410, up.size() - 4410, 44100.0), 880.0, 8.8);
    // One head is a plain resampler: half the speed, an octave down, twice as long.
    const std::vector<float> slow = stretched(data, { 0.5f, 0.0f, 1, 0.04f });
    EXPECT_NEAR(static_cast<double>(slow.size()), 2.0 * 88200.0, 4.0);
    EXPECT_NEAR(dsptest::frequencyOf(slow, 4410, slow.size() - 4410, 44100.0), 220.0, 2.2);
}

} // namespace
