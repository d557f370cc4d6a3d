// The transient and tempo detector: when the tempo is ready, the first
// onset's ramp, the hold, the history's limit, short streams and the rates
// it refuses.

#include "analysissignals.h"

#include "soundengine/dsp/analysis/transientdetector.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace
{

struct Onset {
    int position;
    float confidence;
};

std::vector<Onset> feed(SPU::CMBandTransientDetector& d, const std::vector<float>& x)
{
    std::vector<Onset> onsets;
    for (std::size_t i = 0; i < x.size(); ++i) {
        int pos = static_cast<int>(i);
        float confidence = 0.0f;
        if (d.Process(x[i], &pos, &confidence, false))
            onsets.push_back({ pos, confidence });
    }
    int pos = static_cast<int>(x.size());
    float confidence = 0.0f;
    if (d.Process(0.0f, &pos, &confidence, true))
        onsets.push_back({ pos, confidence });
    return onsets;
}

std::unique_ptr<SPU::CMBandTransientDetector> detector(double rate)
{
    auto d = std::make_unique<SPU::CMBandTransientDetector>();
    d->Initialize(rate, 8, true);
    d->Reset();
    return d;
}

TEST(TransientDetector, TempoIsReadyAtExactlySixSeconds)
{
    auto d = detector(8000.0);
    int pos = 0;
    float confidence = 0.0f;
    for (int i = 0; i < 48000; ++i) {
        EXPECT_FALSE(d->TempoReady()) << i;
        pos = i;
        (void)d->Process(0.0f, &pos, &confidence, false);
    }
    EXPECT_TRUE(d->TempoReady());
    (void)d->Process(0.0f, &pos, &confidence, false);
    EXPECT_FALSE(d->TempoReady());
    EXPECT_EQ(d->GetProcessLatency(), 96);
    EXPECT_EQ(d->SecsToSamples(0.5), 4000);
}

TEST(TransientDetector, FirstOnsetRampHoldAndHistory)
{
    // The same click at 0 and at 1 s: the first is reported weaker (its
    // strength halved by the ramp from −50 ms).
    const std::vector<float> one = analysistest::clickTrack(60.0, 44100.0, 1.0);
    std::vector<float> clicks = one;
    clicks.insert(clicks.end(), one.begin(), one.end());
    auto d = detector(44100.0);
    const std::vector<Onset> onsets = feed(*d, clicks);
    ASSERT_EQ(onsets.size(), 2u);
    EXPECT_LE(onsets[0].position, 0.005 * 44100);
    EXPECT_NEAR(onsets[1].position, 44100, 0.005 * 44100);
    EXPECT_LT(onsets[0].confidence, onsets[1].confidence);

    // Two clicks 20 ms apart: one onset.
    std::vector<float> pair = analysistest::clickTrack(60.0, 44100.0, 1.0);
    const std::vector<float> second = analysistest::clickTrack(60.0, 44100.0, 0.5);
    std::vector<float> x(44100, 0.0f);
    for (std::size_t i = 0; i < 1323; ++i) {
        x[22050 + i] += 0.5f * second[i];
        x[22050 + 882 + i] += second[i];
    }
    auto held = detector(44100.0);
    EXPECT_EQ(feed(*held, x).size(), 1u);

    // 140 clicks: every one reported, the first 128 kept.
    const std::vector<float> many = analysistest::clickTrack(600.0, 44100.0, 14.0);
    auto busy = detector(44100.0);
    EXPECT_EQ(feed(*busy, many).size(), 140u);
    EXPECT_EQ(busy->GetEventCount(), SPU::CMBandTransientDetector::kHistory);
}

TEST(TransientDetector, ShortStreamsAndRefusedRates)
{
    const auto tempoOf = [](SPU::CMBandTransientDetector& d, double* confidence) {
        int phase = -1, beatsPerBar = 0, beatUnit = 0;
        double beatsPerSecond = -1.0;
        d.GetTempo(false, 1.0, 3.0, &phase, &beatsPerSecond, confidence, &beatsPerBar, &beatUnit);
        EXPECT_EQ(beatsPerBar, 4);
        EXPECT_EQ(beatUnit, 4);
        return beatsPerSecond;
    };
    auto oneSecond = detector(44100.0);
    feed(*oneSecond, analysistest::clickTrack(240.0, 44100.0, 1.0));
    double confidence = -1.0;
    EXPECT_NEAR(tempoOf(*oneSecond, &confidence), 4.0, 0.001);
    EXPECT_EQ(confidence, 0.0);

    // Nothing processed: no events, no length, no tempo (and no division).
    auto fresh = detector(44100.0);
    EXPECT_EQ(tempoOf(*fresh, &confidence), 0.0);

    auto tooFast = std::make_unique<SPU::CMBandTransientDetector>();
    tooFast->Initialize(352800.0, 8, true);
    EXPECT_FALSE(tooFast->supported());
    EXPECT_TRUE(feed(*tooFast, analysistest::clickTrack(120.0, 352800.0, 2.0)).empty());
    EXPECT_EQ(tempoOf(*tooFast, &confidence), 0.0);

    auto fastest = detector(192000.0);
    EXPECT_TRUE(fastest->supported());
    EXPECT_EQ(feed(*fastest, analysistest::clickTrack(120.0, 192000.0, 2.0)).size(), 4u);
}

TEST(TransientDetector, ClickTrackTempo)
{
    for (const double bpm : { 85.0, 97.0, 100.0, 120.0 }) {
        auto d = detector(44100.0);
        feed(*d, analysistest::clickTrack(bpm, 44100.0, 16.0 * 60.0 / bpm));
        double confidence = 0.0;
        int phase = 0, beatsPerBar = 0, beatUnit = 0;
        double beatsPerSecond = 0.0;
        d->GetTempo(false, 1.0, 3.0, &phase, &beatsPerSecond, &confidence, &beatsPerBar, &beatUnit);
        EXPECT_NEAR(beatsPerSecond * 60.0, bpm, 0.1) << bpm;
        EXPECT_GT(confidence, 0.5) << bpm;
        EXPECT_LE(phase, 0.005 * 44100);
    }
    EXPECT_TRUE(SPU::CMBandTransientDetector::LengthsAreClose(100.0f, 104.0f, 0.05f));
    EXPECT_FALSE(SPU::CMBandTransientDetector::LengthsAreClose(100.0f, -104.0f, 0.05f));
    EXPECT_TRUE(SPU::CMBandTransientDetector::IsCommonBarQuanta(384));
    EXPECT_FALSE(SPU::CMBandTransientDetector::IsCommonBarMultiple(3));
}

} // namespace
