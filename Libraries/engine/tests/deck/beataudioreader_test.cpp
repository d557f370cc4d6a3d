#include "decktestsupport.h"

#include "playback/deck/position/beataudioreader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{

using namespace decktest;

std::shared_ptr<BeatAudioReader> reader(std::shared_ptr<MemorySampleProvider> p, double bpm, double rate)
{
    auto r = std::make_shared<BeatAudioReader>(p, false, 0);
    r->setBeatGrid(ulvo::refptr<BeatGrid>(new BeatGrid(p->sampleRate(), p->lengthInSamples(), 0.0, bpm, true)));
    r->setSystemSampleRate(rate);
    return r;
}

TEST(BeatAudioReader, ANewReaderIsSilentUntilUnmutedThenRampsUpOverTwentyMilliseconds)
{
    auto r = reader(constantTrack(44100, 44100.0, 1.0f), 120.0, 44100.0);
    EXPECT_TRUE(r->muted());
    EXPECT_EQ(r->muteStep(), 1.0f / 882.0f);
    float f[2] = { 9.0f, 9.0f };
    for (int i = 0; i < 100; ++i) {
        r->audio(0.5, 2, f);
        ASSERT_EQ(f[0], 0.0f);
    }
    r->setMuted(false);
    int frames = 0;
    do {
        r->audio(0.5, 2, f);
        ++frames;
    } while (r->muteGain() < 1.0f && frames < 10000);
    EXPECT_EQ(frames, 882);
    EXPECT_EQ(f[0], 1.0f);
}

TEST(BeatAudioReader, FromFullGainTheFadeLengthIs881AndTheGainIsZeroOnThe882ndFrame)
{
    auto r = reader(constantTrack(44100, 44100.0, 1.0f), 120.0, 44100.0);
    r->setMuted(false);
    float f[2];
    for (int i = 0; i < 1000; ++i)
        r->audio(0.5, 2, f);
    ASSERT_EQ(r->muteGain(), 1.0f);
    EXPECT_EQ(r->muteFadeLengthSamples(), 881u);
    r->setMuted(true);
    float previous = 1.0f;
    for (int i = 1; i <= 881; ++i) {
        r->audio(0.5, 2, f);
        ASSERT_GT(f[0], 0.0f) << "frame " << i;
        ASSERT_LT(f[0], previous);
        previous = f[0];
    }
    r->audio(0.5, 2, f);
    EXPECT_EQ(r->muteGain(), 0.0f);
    EXPECT_EQ(f[0], 0.0f);
}

TEST(BeatAudioReader, AtEndOnlyBeyondLengthPlusOne)
{
    // 120 BPM at 44100: 22050 frames a beat.
    auto r = reader(constantTrack(22050, 44100.0, 0.5f), 120.0, 44100.0);
    r->jumpTo((22050.0 + 1.0) / 22050.0);
    EXPECT_FALSE(r->isAtEnd());
    r->jumpTo((22050.0 + 1.5) / 22050.0);
    EXPECT_TRUE(r->isAtEnd());
    EXPECT_TRUE(r->isBeatAtEnd(1.0));
    EXPECT_FALSE(r->isBeatAtEnd(0.99));
    EXPECT_TRUE(r->isBeatAtStart(0.0));
    EXPECT_FALSE(r->isBeatAtStart(0.01));
}

TEST(BeatAudioReader, TheFirstValidBeatLiesThreeHundredSecondsBeforeTheFirstSample)
{
    auto r = reader(constantTrack(44100, 44100.0, 0.5f), 120.0, 44100.0);
    r->calculateBeatBoundaries();
    EXPECT_DOUBLE_EQ(r->firstValidBeat(), -600.0);
    EXPECT_DOUBLE_EQ(r->lastValidBeat(), 2.0);
    EXPECT_TRUE(r->isBeatValid(-600.0));
    EXPECT_FALSE(r->isBeatValid(2.01));
}

TEST(BeatAudioReader, ARefusedFilePositionIsStoredAsAFaultNotThrown)
{
    auto r = reader(constantTrack(44100, 44100.0, 0.5f), 120.0, 44100.0);
    r->jumpTo(0.5);
    const double before = r->lastSamplePosition();
    EXPECT_FALSE(r->setLastSamplePosition(std::numeric_limits<double>::quiet_NaN()));
    EXPECT_EQ(r->lastSamplePosition(), before);
    const PositionFault f = r->fault().take();
    EXPECT_EQ(f.text(), QStringLiteral("_lastSamplePosition broken: nan"));
    EXPECT_FALSE(r->fault().raised());
}

TEST(BeatAudioReader, StreamedPositionsFollowTheProvider)
{
    auto p = constantTrack(44100, 44100.0, 0.5f);
    auto r = reader(p, 120.0, 44100.0);
    p->setStreamedFrames(22050);
    EXPECT_TRUE(r->isPositionStreamed(0.0));
    EXPECT_TRUE(r->isPositionStreamed(-3.0)); // raised to 0
    EXPECT_FALSE(r->isPositionStreamed(1.0));
}

TEST(DummyBeatAudioReader, AnswersForAnEmptyDeck)
{
    DummyBeatAudioReader r;
    for (double beat : { -5.0, 0.0, 12.5 }) {
        EXPECT_TRUE(r.isBeatAtEnd(beat));
        EXPECT_TRUE(r.isBeatAtStart(beat));
        EXPECT_FALSE(r.isPositionStreamed(beat));
    }
    EXPECT_TRUE(r.isAtEnd());
    EXPECT_EQ(r.beatBoundaries(), std::make_pair(0.0, 0.0));
    EXPECT_DOUBLE_EQ(r.lengthInBeats(), 120.0 / 60.0 / 44100.0 * 0.1);
    EXPECT_EQ(r.muteFadeLengthSamples(), 0u);
    float f[2] = { 0.25f, 0.75f };
    r.audio(1.0, 2, f);
    EXPECT_EQ(f[0], 0.25f);
}

struct QuantizeCase {
    const char* what;
    double in;
    double expected;
};

TEST(BeatQuantizer, SnapsToHalfBeatsAtFourThirtySeconds)
{
    BeatQuantizer q;
    q.setThirtysecondToQuantizeTo(4);
    q.setAnalyzed(true);
    const QuantizeCase nearest[] = { { "1.25", 1.25, 1.5 }, { "1.2", 1.2, 1.0 }, { "-1.25", -1.25, -1.5 },
        { "0.2", 0.2, 0.0 }, { "-0.2", -0.2, 0.0 } };
    for (const auto& c : nearest)
        EXPECT_EQ(q.quantizeToNearest(c.in), c.expected) << c.what;
    const QuantizeCase next[] = { { "1.0", 1.0, 1.0 }, { "1.01", 1.01, 1.5 }, { "1.3", 1.3, 1.5 } };
    for (const auto& c : next)
        EXPECT_EQ(q.quantizeToNext(c.in), c.expected) << c.what;
    const QuantizeCase previous[] = { { "1.49", 1.49, 1.0 }, { "1.5", 1.5, 1.5 }, { "1.76", 1.76, 1.5 } };
    for (const auto& c : previous)
        EXPECT_EQ(q.quantizeToPrevious(c.in), c.expected) << c.what;
    EXPECT_EQ(q.quantizeToNearest(1.3, 8.0), 1.0);
    EXPECT_EQ(q.quantizeSizeInBeats(), 0.5);
}

TEST(BeatQuantizer, ReturnsTheInputWhenOffNotAnalysedOrNotFinite)
{
    BeatQuantizer off;
    off.setAnalyzed(true);
    BeatQuantizer unanalysed;
    unanalysed.setThirtysecondToQuantizeTo(4);
    BeatQuantizer on;
    on.setThirtysecondToQuantizeTo(4);
    on.setAnalyzed(true);
    for (const BeatQuantizer* q : { &off, &unanalysed }) {
        EXPECT_EQ(q->quantizeToNearest(1.3), 1.3);
        EXPECT_EQ(q->quantizeToNext(1.3), 1.3);
        EXPECT_EQ(q->quantizeToPrevious(1.3), 1.3);
    }
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(on.quantizeToNearest(inf), inf);
    EXPECT_EQ(on.quantizeToNext(-inf), -inf);
    EXPECT_TRUE(std::isnan(on.quantizeToPrevious(std::numeric_limits<double>::quiet_NaN())));
}

} // namespace

namespace
{

TEST(BeatAudioReader, ReadsAtTheGridsOwnFilePositionAcrossItsAnchors)
{
    auto p = decktest::constantTrack(44100 * 20, 44100.0, 0.5f);
    ulvo::refptr<BeatGrid> grid(new BeatGrid(44100.0, p->lengthInSamples(), 1234.5, 123.0, true));
    ASSERT_TRUE(grid->insertAnchorAtBeatPosition(8.0));
    ASSERT_TRUE(grid->insertAnchorAtBeatPosition(16.0));
    auto r = std::make_shared<BeatAudioReader>(p, false, 0);
    r->setBeatGrid(grid);
    r->setSystemSampleRate(44100.0);
    float f[2];
    // Forward, backward and jumping, over the anchors and the ends.
    std::vector<double> beats;
    for (double b = -3.0; b < 40.0; b += 0.0371)
        beats.push_back(b);
    for (double b = 40.0; b > -3.0; b -= 0.113)
        beats.push_back(b);
    for (double b : { 8.0, 16.0, 0.0, -1.0, 7.999999, 16.0000001, 1e6, -1e6, 8.0 })
        beats.push_back(b);
    for (const double b : beats) {
        r->audio(b, 2, f);
        ASSERT_EQ(r->lastSamplePosition(), grid->positionInBeatsToPositionInSamples(b)) << b;
    }
    // A new grid replaces the stretch the reader read through.
    ulvo::refptr<BeatGrid> other(new BeatGrid(44100.0, p->lengthInSamples(), 0.0, 90.0, true));
    r->setBeatGrid(other);
    r->audio(8.5, 2, f);
    EXPECT_EQ(r->lastSamplePosition(), other->positionInBeatsToPositionInSamples(8.5));
}

} // namespace
