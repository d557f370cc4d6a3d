// Band RMS windows and onset events.
#include "trackdata/analysis/analysisunits.h"
#include "trackdata/analysis/beatdetection.h"
#include "trackdata/analysis/biquad.h"
#include "trackdata/analysis/quietonsets.h"
#include "trackdata/analysis/rmsdetection.h"
#include "trackdata/analysis/transientdetection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace
{

struct Window {
    std::int64_t position;
    std::vector<float> rms;
};

class Recorder : public RmsInterface
{
public:
    void insertRMS(std::int64_t position, float* rms) override { windows.push_back({ position, { rms, rms + 9 } }); }
    std::vector<Window> windows;
};

TEST(AnalysisUnits, ConvertMillisecondsTempiAndBeatLengths)
{
    EXPECT_FLOAT_EQ(analysis::millisecondsToSamples(100.0f, 44100.0f), 4410.5f);
    EXPECT_EQ(analysis::bpmToBeatLengthInSamples(120.0f, 44100.0f), 22050);
    EXPECT_FLOAT_EQ(analysis::beatLengthToBpm(0.5f), 120.0f);
    EXPECT_EQ(analysis::bpmToBeatLengthInSamples(0.0f, 44100.0f), 0) << "no length for a tempo of 0";
    EXPECT_EQ(analysis::bpmToBeatLengthInSamples(NAN, 44100.0f), 0);
}

TEST(Biquad, DesignsOneOctaveBandpasses)
{
    Biquad::Bandpass low;
    Biquad::initBandpass(32.5f, 44100.0f, low);
    EXPECT_NEAR(low.b0, 0.0016344f, 1e-6f);
    EXPECT_NEAR(low.a1, -1.99671f, 1e-5f);
    EXPECT_NEAR(low.a2, 0.99673f, 1e-5f);
    EXPECT_EQ(low.b2, -low.b0);
    Biquad::Bandpass high;
    Biquad::initBandpass(8317.5f, 44100.0f, high);
    EXPECT_NEAR(high.b0, 0.29789f, 1e-5f);
    EXPECT_NEAR(high.a1, -0.52834f, 1e-5f);
    EXPECT_NEAR(high.a2, 0.40421f, 1e-5f);
}

TEST(RmsDetection, BandsSideBySideMatchOneBandAtATime)
{
    std::mt19937 random(3);
    std::uniform_real_distribution<float> sample(-1.0f, 1.0f);
    std::vector<float> input(70 * 40);
    for (float& x : input)
        x = sample(random);
    RmsDetection together(44100.0f);
    RmsDetection apart(44100.0f);
    for (std::size_t start = 0; start < input.size(); start += 70) {
        together.processBlock(70, input.data() + start, 0, nullptr);
        for (int band = 0; band < RmsDetection::kBandCount; ++band) {
            apart.processBandRms(band, 70, input.data() + start);
            ASSERT_EQ(together.rms(band), apart.rms(band)) << "band " << band;
        }
    }
    // And each band is the plain section, sample by sample.
    Biquad::Bandpass section;
    Biquad::initBandpass(together.centerFrequencies()[4], 44100.0f, section);
    for (float x : input)
        Biquad::processBandpass(x, section);
    EXPECT_EQ(section.w1, together.section(4).w1);
    EXPECT_EQ(section.w2, together.section(4).w2);
}

TEST(UlvoTransientDetection, WindowSizesFollowTheRate)
{
    const struct {
        float rate;
        std::uint32_t window;
    } cases[] = { { 22050.0f, 35 }, { 44100.0f, 70 }, { 48000.0f, 76 }, { 96000.0f, 152 } };
    for (const auto& c : cases)
        EXPECT_EQ(UlvoTransientDetection(c.rate).windowSize(), c.window) << c.rate;
    EXPECT_FLOAT_EQ(UlvoTransientDetection(44100.0f).minimumEventDistance(), 4410.5f);
}

TEST(UlvoTransientDetection, CarriesPartialWindowsAcrossCalls)
{
    UlvoTransientDetection detection(44100.0f);
    Recorder recorder;
    std::vector<float> block(16384, 0.25f);
    detection.processRMSOnBufferFromPosition(block.data(), block.size(), 0, &recorder);
    ASSERT_EQ(recorder.windows.size(), 234u) << "the first through the carry";
    EXPECT_EQ(recorder.windows[0].position, 70) << "reported where the next window starts";
    EXPECT_EQ(recorder.windows[1].position, 70);
    EXPECT_EQ(recorder.windows.back().position, 70 + 232 * 70);
    // 4 samples wait in the carry: 66 more complete the next window.
    recorder.windows.clear();
    detection.processRMSOnBufferFromPosition(block.data(), 0, 16384, &recorder);
    EXPECT_TRUE(recorder.windows.empty()) << "a call of zero samples changes nothing";
    detection.processRMSOnBufferFromPosition(block.data(), 65, 16384, &recorder);
    EXPECT_TRUE(recorder.windows.empty());
    detection.processRMSOnBufferFromPosition(block.data(), 1, 16384 + 65, &recorder);
    ASSERT_EQ(recorder.windows.size(), 1u);
    EXPECT_EQ(recorder.windows[0].position, 16384 + 66);
}

TEST(UlvoTransientDetection, SilenceKeepsTheFloorAndAnOnsetTriggers)
{
    UlvoTransientDetection detection(44100.0f);
    std::vector<float> track(44100, 0.0f);
    for (std::size_t i = 22050; i < 22050 + 700; ++i)
        track[i] = std::sin(static_cast<float>(i) * 0.05f) * 0.5f;
    detection.processRMSOnBufferFromPosition(track.data(), 22050, 0, nullptr);
    for (int band = 0; band < 9; ++band)
        EXPECT_FLOAT_EQ(detection.envelope(band), UlvoTransientDetection::kEnvelopeFloor);
    EXPECT_TRUE(detection.rmsEvents().empty());
    detection.processRMSOnBufferFromPosition(track.data() + 22050, 22050, 22050, nullptr);
    ASSERT_FALSE(detection.rmsEvents().empty());
    EXPECT_GE(detection.rmsEvents().begin()->location, 22050u);
    EXPECT_LT(detection.rmsEvents().begin()->location, 22050u + 140u);
}

TEST(UlvoTransientDetection, RetriggersRaiseTheChainsFirstEventForAHundredMilliseconds)
{
    UlvoTransientDetection detection(44100.0f);
    const std::uint64_t start = 100000;
    const float levels[] = { 0.1f, 0.3f, 0.5f, 0.9f, 0.95f };
    for (int i = 0; i < 5; ++i)
        detection.trigger(levels[i], start + 2170u * static_cast<unsigned>(i), 3);
    ASSERT_EQ(detection.rmsEvents().size(), 1u);
    EXPECT_EQ(detection.rmsEvents().begin()->location, start);
    EXPECT_FLOAT_EQ(detection.rmsEvents().begin()->rms, 0.5f) << "raised by the second and third, not later ones";
    // A gap of more than 4410.5 samples since the last trigger lets a new event in.
    detection.trigger(0.2f, start + 4 * 2170 + 4411, 3);
    EXPECT_EQ(detection.rmsEvents().size(), 2u);
    EXPECT_EQ(detection.rmsEvents().rbegin()->distance, 4411u);
}

TEST(UlvoTransientDetection, EventsOfOneWindowKeepBandOrderAndTheirTempo)
{
    UlvoTransientDetection detection(44100.0f);
    detection.trigger(0.5f, 22050, 2);
    detection.trigger(0.5f, 22050, 5);
    detection.trigger(0.5f, 44100, 5);
    ASSERT_EQ(detection.rmsEvents().size(), 3u);
    auto it = detection.rmsEvents().begin();
    EXPECT_EQ(it->band, 2u);
    EXPECT_EQ((++it)->band, 5u);
    EXPECT_EQ(it->location, 22050u);
    EXPECT_FLOAT_EQ((++it)->bpm, 120.0f) << "22050 samples apart";
    EXPECT_EQ(it->distance, 22050u);
}

} // namespace

TEST(QuietOnsets, FindsHitsUnderTheTransientFloorAndPassesTheWindowsOn)
{
    const UlvoTransientDetection detection(44100.0f);
    QuietOnsets onsets(detection.decayPerWindow(), detection.minimumEventDistance());
    Recorder next;
    onsets.setConsumer(&next);
    const auto window = [&onsets](std::int64_t position, float band8) {
        std::array<float, 9> rms {};
        rms[8] = band8;
        onsets.insertRMS(position, rms.data());
    };
    const struct {
        std::int64_t position;
        float rms;
        bool onset;
    } cases[] = {
        { 70, 0.0f, false }, // silence keeps the floor
        { 140, 0.003f, true }, // above twice 0.001, under twice 0.004
        { 210, 0.0f, false },
        { 2240, 0.007f, false }, // within 100 ms of the last trigger
        { 30000, 0.0f, false },
        { 60000, NAN, false }, // NaN never triggers
        { 60070, 0.02f, true },
    };
    std::size_t expected = 0;
    for (const auto& c : cases) {
        window(c.position, c.rms);
        expected += c.onset;
        ASSERT_EQ(onsets.events().size(), expected) << c.position;
        if (c.onset) {
            EXPECT_EQ(onsets.events().rbegin()->location, static_cast<std::uint64_t>(c.position));
            EXPECT_EQ(onsets.events().rbegin()->band, 8u);
        }
    }
    ASSERT_EQ(next.windows.size(), std::size(cases));
    EXPECT_EQ(next.windows[1].position, 140);
    EXPECT_FLOAT_EQ(next.windows[1].rms[8], 0.003f);
}

TEST(QuietOnsets, BeatDetectionHandsTheConsumerTheSameWindows)
{
    std::mt19937 random(4);
    std::uniform_real_distribution<float> noise(-0.3f, 0.3f);
    std::vector<float> samples(20000);
    for (float& s : samples)
        s = noise(random);
    Recorder direct;
    UlvoTransientDetection detection(44100.0f);
    detection.processRMSOnBufferFromPosition(samples.data(), samples.size(), 0, &direct);
    Recorder through;
    BeatDetection beats(44100.0f, 58.0f);
    beats.processRMSOnBufferFromPosition(samples.data(), static_cast<std::uint32_t>(samples.size()), 0, &through);
    ASSERT_EQ(through.windows.size(), direct.windows.size());
    for (std::size_t i = 0; i < direct.windows.size(); ++i) {
        EXPECT_EQ(through.windows[i].position, direct.windows[i].position);
        EXPECT_EQ(through.windows[i].rms, direct.windows[i].rms);
    }
    EXPECT_GE(beats.quietOnsets().events().size(), detection.rmsEvents().size());
}
