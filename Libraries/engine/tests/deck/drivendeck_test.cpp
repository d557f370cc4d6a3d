#include "decktestsupport.h"

#include "playback/deck/position/mutefadeoutmodifier.h"
#include "playback/deck/position/playbackmodifier.h"

#include "testsupport/logcapture.h"

#include "ulvo/realtimescope.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>

namespace
{

using namespace decktest;

constexpr unsigned int kBlock = 512;

// Driven track decks over the offline null device: outputs 2d and 2d + 1
// hold deck d; idle() runs every deck's idle step between blocks, as the
// engine does. Frames compared bit for bit with the track's leave the DC
// filter out; the other renders keep it, as the program's decks do.
class DeckRender
{
public:
    enum class Frames { Exact, AsThePrograms };
    DeckRender(int decks, unsigned int rate, std::size_t captureFrames, Frames frames = Frames::Exact)
        : m_device(ulvoNullAudioDevice::kDefaultName, 2 * decks, 0, true)
    {
        TrackDeckDriver::Setup setup;
        setup.settings.dcFilter = frames == Frames::AsThePrograms;
        std::vector<TrackDeck*> raw;
        for (int d = 0; d < decks; ++d) {
            m_decks.push_back(std::make_unique<TrackDeckDriver>(d, static_cast<unsigned int>(decks), setup));
            m_decks.back()->setSampleRate(rate);
            raw.push_back(&m_decks.back()->deck());
        }
        m_callback = std::make_unique<DeckCallback>(raw);
        m_ok = m_device.setSampleRate(rate) && m_device.setBufferSize(kBlock)
            && m_device.setCaptureFrames(captureFrames);
        m_device.setCallback(m_callback.get());
        m_ok = m_ok && m_device.start();
    }
    ~DeckRender()
    {
        m_device.stop();
        m_device.setCallback(nullptr);
    }
    DeckRender(const DeckRender&) = delete;
    DeckRender& operator=(const DeckRender&) = delete;

    bool ok() const { return m_ok; }
    TrackDeckDriver& deck(int d) { return *m_decks[static_cast<std::size_t>(d)]; }
    // Renders whole blocks for at least `frames`, idling every 3 blocks.
    bool render(long frames)
    {
        for (long done = 0; done < frames; done += kBlock) {
            if (!m_device.renderOffline(1))
                return false;
            if (++m_sinceIdle >= 3) {
                idle();
                m_sinceIdle = 0;
            }
        }
        return true;
    }
    void idle()
    {
        for (auto& d : m_decks)
            d->idle();
    }
    long framesRendered() const { return static_cast<long>(m_device.blocksRendered() * kBlock); }
    std::vector<std::vector<float>> captured() const { return m_device.capturedOutput(); }
    ulvo::RealtimeScope::Counts realtimeCounts() const { return m_device.realtimeCounts(); }

private:
    ulvoNullAudioDevice m_device;
    std::vector<std::unique_ptr<TrackDeckDriver>> m_decks;
    std::unique_ptr<DeckCallback> m_callback;
    bool m_ok = false;
    int m_sinceIdle = 0;
};

struct RateCase {
    unsigned int rate;
    double bpm;
};

TEST(DrivenDeckRender, PlaysExactlyOneFileFramePerOutputFrameAtTheGridTempo)
{
    for (const RateCase c : { RateCase { 44100, 120.0 }, RateCase { 48000, 120.0 }, RateCase { 44100, 174.0 } }) {
        SCOPED_TRACE(c.rate);
        SCOPED_TRACE(c.bpm);
        const long frames = static_cast<long>(c.rate) * 2;
        DeckRender r(1, c.rate, static_cast<std::size_t>(frames * 2));
        ASSERT_TRUE(r.ok());
        ASSERT_TRUE(r.deck(0).load(positionTrack(frames * 2, c.rate), c.bpm, 0.0));
        ASSERT_TRUE(r.deck(0).setTempo(c.bpm));
        ASSERT_TRUE(r.deck(0).play(false));
        ASSERT_TRUE(r.render(frames));
        const auto out = r.captured();
        // Past the 20 ms fade-in every frame is the next file frame.
        long mismatches = 0;
        for (long i = 1000; i < frames; ++i) {
            const std::size_t k = static_cast<std::size_t>(i);
            mismatches += decodeFrame(out[0][k], out[1][k]) != decodeFrame(out[0][k - 1], out[1][k - 1]) + 1 ? 1 : 0;
        }
        EXPECT_EQ(mismatches, 0);
        EXPECT_EQ(decodeFrame(out[0][1000], out[1][1000]), 1001);
        EXPECT_TRUE(r.deck(0).playing());
    }
}

TEST(DrivenDeckRender, BackwardPlayDecreasesByOneAndEndsAtTheStart)
{
    const unsigned int rate = 44100;
    DeckRender r(1, rate, rate * 4);
    ASSERT_TRUE(r.ok());
    ASSERT_TRUE(r.deck(0).load(positionTrack(rate * 4, rate), 120.0, 0.0));
    ASSERT_TRUE(r.deck(0).play(false));
    ASSERT_TRUE(r.render(rate));
    const long turn = r.framesRendered();
    ASSERT_TRUE(r.deck(0).setDirection(ulvoDj::PlayDirection::Backward));
    ASSERT_TRUE(r.render(rate * 2 - turn + kBlock));
    r.idle();
    const auto out = r.captured();
    long mismatches = 0;
    long previous = decodeFrame(out[0][static_cast<std::size_t>(turn)], out[1][static_cast<std::size_t>(turn)]);
    EXPECT_EQ(previous, turn - 1);
    for (long i = turn + 1; i < turn + 44000; ++i) {
        const long now = decodeFrame(out[0][static_cast<std::size_t>(i)], out[1][static_cast<std::size_t>(i)]);
        mismatches += now != previous - 1 ? 1 : 0;
        previous = now;
    }
    EXPECT_EQ(mismatches, 0);
    // Past the start the deck reads silence and is at its end.
    for (long i = 2 * turn + 100; i < static_cast<long>(rate) * 2; ++i)
        ASSERT_EQ(out[0][static_cast<std::size_t>(i)], 0.0f) << i;
    EXPECT_LT(r.deck(0).beat(), 0.0);
    EXPECT_TRUE(r.deck(0).stack().isAtEnd());
}

TEST(DrivenDeckRender, AStopRunsOutWithALinearFadeThenStands)
{
    const unsigned int rate = 44100;
    DeckRender r(1, rate, rate * 4);
    ASSERT_TRUE(r.ok());
    ASSERT_TRUE(r.deck(0).load(positionTrack(rate * 4, rate), 120.0, 0.0));
    // From beat 4 (frame 88200) the right channel holds 1/65536: it shows the gain.
    ASSERT_TRUE(r.deck(0).setBeat(4.0));
    ASSERT_TRUE(r.deck(0).play(false));
    ASSERT_TRUE(r.render(rate / 2));
    r.idle();
    const long stopAt = r.framesRendered();
    ASSERT_TRUE(r.deck(0).stop());
    ASSERT_TRUE(r.render(rate));
    r.idle();
    const auto out = r.captured();
    const float step = 1.0f / 882.0f;
    float gain = 1.0f;
    for (long i = stopAt; i < stopAt + 882; ++i) {
        gain = gain - step > 0.0f ? gain - step : 0.0f;
        ASSERT_EQ(out[1][static_cast<std::size_t>(i)] * 65536.0f, gain) << i - stopAt;
    }
    EXPECT_EQ(gain, 0.0f);
    for (long i = stopAt + 882; i < r.framesRendered(); ++i)
        ASSERT_EQ(out[0][static_cast<std::size_t>(i)], 0.0f);
    // The position moved while the fade ran and stands since: the Stop comes
    // on the 881st frame, in slot 0, before that frame's advance.
    const long last = decodeFrame(out[0][static_cast<std::size_t>(stopAt - 1)], 1.0f / 65536.0f);
    const double stood = r.deck(0).beat();
    EXPECT_NEAR(stood * 22050.0, static_cast<double>(last + 880), 1e-6);
    ASSERT_TRUE(r.render(kBlock * 4));
    EXPECT_EQ(r.deck(0).beat(), stood);
    EXPECT_EQ(r.deck(0).muteStops(), 1);
    EXPECT_FALSE(r.deck(0).playing());
}

TEST(DrivenDeckRender, ALoadOntoAPlayingDeckLeavesItSilentNotHoldingALevel)
{
    const unsigned int rate = 44100;
    DeckRender r(1, rate, rate * 3);
    ASSERT_TRUE(r.ok());
    ASSERT_TRUE(r.deck(0).load(constantTrack(rate * 4, rate, 0.5f), 120.0, 0.0));
    ASSERT_TRUE(r.deck(0).play(false));
    ASSERT_TRUE(r.render(rate / 2));
    r.idle();
    ASSERT_TRUE(r.deck(0).load(constantTrack(rate * 4, rate, 0.25f), 120.0, 0.0));
    ASSERT_TRUE(r.render(rate));
    r.idle();
    ASSERT_FALSE(r.deck(0).playing());
    // The new track stands at its start: once the fade has run out nothing is heard.
    const auto out = r.captured();
    for (long i = r.framesRendered() - static_cast<long>(rate) / 2; i < r.framesRendered(); ++i)
        ASSERT_EQ(out[0][static_cast<std::size_t>(i)], 0.0f) << i;
    const ulvo::RealtimeScope::Counts counts = r.realtimeCounts();
    EXPECT_EQ(counts.allocations + counts.frees + counts.lockWaits + counts.logCalls, 0);
}

TEST(DrivenDeckRender, ANonFiniteBeatIsRefusedOnThatDeckOnlyAndLoggedAtIdle)
{
    const unsigned int rate = 44100;
    testsupport::LogCapture log;
    DeckRender r(2, rate, rate * 4);
    ASSERT_TRUE(r.ok());
    for (int d = 0; d < 2; ++d) {
        ASSERT_TRUE(r.deck(d).load(positionTrack(rate * 4, rate), 120.0, 0.0));
        ASSERT_TRUE(r.deck(d).play(false));
    }
    ASSERT_TRUE(r.render(rate / 2));
    const long faultAt = r.framesRendered();
    ASSERT_TRUE(r.deck(0).setBeat(std::numeric_limits<double>::quiet_NaN()));
    ASSERT_TRUE(r.render(rate));
    r.idle();
    // The refused beat moved neither deck: both play on, frame after frame,
    // from the last valid beat.
    const auto out = r.captured();
    for (int d = 0; d < 2; ++d) {
        const std::size_t l = static_cast<std::size_t>(2 * d);
        long mismatches = 0;
        for (long i = faultAt; i < r.framesRendered(); ++i) {
            const std::size_t k = static_cast<std::size_t>(i);
            mismatches
                += decodeFrame(out[l][k], out[l + 1][k]) != decodeFrame(out[l][k - 1], out[l + 1][k - 1]) + 1 ? 1 : 0;
        }
        EXPECT_EQ(mismatches, 0) << d;
    }
    EXPECT_GE(r.deck(0).faults(), 1);
    EXPECT_EQ(r.deck(1).faults(), 0);
    EXPECT_EQ(r.deck(0).lastFaultText(), QStringLiteral("currentBeat broken: nan"));
    EXPECT_TRUE(log.messages().contains(QStringLiteral("warning: currentBeat broken: nan")));
    // The deck's beat stays valid and moves on from there; a new load plays again.
    const double kept = r.deck(0).beat();
    EXPECT_TRUE(std::isfinite(kept));
    ASSERT_TRUE(r.render(kBlock * 4));
    EXPECT_NEAR(r.deck(0).beat(), kept + 4.0 * kBlock / 22050.0, 1e-9);
    ASSERT_TRUE(r.deck(0).load(positionTrack(rate * 4, rate), 120.0, 0.0));
    ASSERT_TRUE(r.deck(0).play(false));
    ASSERT_TRUE(r.render(kBlock * 4));
    EXPECT_GT(r.deck(0).beat(), 0.0);
    EXPECT_LT(r.deck(0).beat(), kept);
}

TEST(DrivenDeckRender, FourDecksPlayASixtySecondRenderWithoutAllocatingLockingOrLogging)
{
    if (!ulvo::RealtimeScope::hooksInstalled(ulvo::RealtimeScope::AllocationHook))
        GTEST_SKIP() << "no allocation hooks in this build";
    const unsigned int rate = 44100;
    DeckRender r(4, rate, kBlock, DeckRender::Frames::AsThePrograms);
    ASSERT_TRUE(r.ok());
    for (int d = 0; d < 4; ++d) {
        ASSERT_TRUE(r.deck(d).load(positionTrack(rate * 70, rate), 100.0 + 10.0 * d, 0.0));
        ASSERT_TRUE(r.deck(d).setTempo(100.0 + 10.0 * d));
        ASSERT_TRUE(r.deck(d).play(d == 3));
    }
    for (int second = 0; second < 60; ++second) {
        ASSERT_TRUE(r.render(rate));
        // Commands from the main thread while the decks play.
        TrackDeckDriver& deck = r.deck(second % 4);
        switch (second % 6) {
        case 0:
            ASSERT_TRUE(deck.nudge(1.02));
            break;
        case 1:
            ASSERT_TRUE(deck.setDirection(ulvoDj::PlayDirection::Backward));
            break;
        case 2:
            ASSERT_TRUE(deck.setDirection(ulvoDj::PlayDirection::Forward));
            break;
        case 3:
            ASSERT_TRUE(deck.stop());
            break;
        case 4:
            ASSERT_TRUE(deck.play(false));
            break;
        default:
            ASSERT_TRUE(deck.setTempo(125.0));
        }
    }
    r.idle();
    const ulvo::RealtimeScope::Counts counts = r.realtimeCounts();
    EXPECT_EQ(counts.allocations, 0);
    EXPECT_EQ(counts.frees, 0);
    EXPECT_EQ(counts.lockWaits, 0);
    EXPECT_EQ(counts.logCalls, 0);
    for (int d = 0; d < 4; ++d) {
        EXPECT_NE(r.deck(d).beat(), 0.0) << d;
        EXPECT_EQ(r.deck(d).faults(), 0) << d;
    }
}

} // namespace
