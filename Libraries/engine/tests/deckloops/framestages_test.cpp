#include "../deck/decktestsupport.h"

#include "playback/deck/position/mutefadeoutmodifier.h"
#include "playback/deck/position/playbackmodifier.h"
#include "playback/deck/position/quickcuemodifier.h"
#include "playback/deck/position/seekmodifier.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>

namespace
{

using namespace decktest;

constexpr double kRate = 44100.0;

void render(TrackDeckDriver& deck, int blocks = 1)
{
    std::vector<float> left(512), right(512);
    float* pair[2] = { left.data(), right.data() };
    for (int b = 0; b < blocks; ++b) {
        long status = 0;
        deck.deck().audio(0, nullptr, 2, pair, 512, status, 0);
    }
    deck.idle();
}

// The slots of the stages the next frames run.
std::set<int> frameStages(TrackDeckDriver& deck)
{
    std::set<int> stageSlots;
    for (int s = 0; s < PositionModifierStack::kSlots; ++s) {
        if (deck.stack().modifier(s)->framesWanted())
            stageSlots.insert(s);
    }
    EXPECT_EQ(static_cast<std::size_t>(deck.stack().frameStageCount()), stageSlots.size());
    return stageSlots;
}

struct StageCase {
    const char* name;
    std::function<bool(TrackDeckDriver&)> command;
    std::set<int> stageSlots;
};

TEST(DeckFrameStages, OnlyTheStagesWithWorkRunPerFrame)
{
    // Slots: 0 fade-out, 3 playback, 4 slip (its position runs on under a
    // roll), 5 quick cue, 7 roll, 8 loop, 12 seek.
    const StageCase cases[] = {
        { "playing, nothing else", [](TrackDeckDriver&) { return true; }, { 3 } },
        { "a loop", [](TrackDeckDriver& d) { return d.createLoop(0.0, 16.0); }, { 3, 8 } },
        { "a roll over the loop", [](TrackDeckDriver& d) { return d.loopRoll(4); }, { 3, 4, 7 } },
        { "the roll ends", [](TrackDeckDriver& d) { return d.loopRoll(0); }, { 3, 8 } },
        { "a search over the loop", [](TrackDeckDriver& d) { return d.seek(TrackDeckDriver::Seek::Forward); },
            { 3, 12 } },
        { "the search ends", [](TrackDeckDriver& d) { return d.seek(TrackDeckDriver::Seek::End); }, { 3, 8 } },
        { "the loop is left", [](TrackDeckDriver& d) { return d.exitLoop(); }, { 3 } },
        { "stopped, after the fade", [](TrackDeckDriver& d) { return d.stop(); }, { 3 } },
        { "a hot cue held on the stopped deck",
            [](TrackDeckDriver& d) { return d.setHotCue(1, 8.0) && d.hotCueDown(1); }, { 3, 5 } },
        { "released, after the return", [](TrackDeckDriver& d) { return d.hotCueUp(1); }, { 3 } },
    };
    TrackDeckDriver deck(0, 4);
    deck.setSampleRate(kRate);
    ASSERT_TRUE(deck.load(positionTrack(static_cast<long>(kRate) * 30, kRate), 120.0, 0.0));
    ASSERT_TRUE(deck.play(true));
    render(deck, 2);
    for (const StageCase& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.command(deck));
        render(deck, 20); // past fades
        EXPECT_EQ(frameStages(deck), c.stageSlots);
    }
}

TEST(DeckFrameStages, AStopRunsTheFadeCounterOnlyWhileItFades)
{
    TrackDeckDriver deck(0, 4);
    deck.setSampleRate(kRate);
    ASSERT_TRUE(deck.load(positionTrack(static_cast<long>(kRate) * 30, kRate), 120.0, 0.0));
    ASSERT_TRUE(deck.play(true));
    render(deck, 2);
    ASSERT_TRUE(deck.stop());
    render(deck, 0); // the stop is taken at the next block
    std::vector<float> left(1), right(1);
    float* pair[2] = { left.data(), right.data() };
    long status = 0;
    deck.deck().audio(0, nullptr, 2, pair, 1, status, 0);
    EXPECT_TRUE(deck.stack().muteFadeOutModifier()->framesWanted());
    render(deck, 20);
    EXPECT_FALSE(deck.stack().muteFadeOutModifier()->framesWanted());
    EXPECT_EQ(deck.muteStops(), 1);
}

TEST(DeckFrameStages, APlayOnUnbufferedAudioWaitsInThePlaybackStageOnly)
{
    PositionModifierStack stack(0, 4);
    stack.setSampleRate(kRate);
    auto provider = positionTrack(static_cast<long>(kRate) * 30, kRate);
    provider->setStreamedFrames(0);
    (void)start(stack, provider, 120.0);
    PlaybackEvents::Play play(false);
    stack.eventManager()->executeEventInAudio(&play);
    EXPECT_FALSE(play.accepted);
    EXPECT_TRUE(stack.playbackModifier()->waitingForBuffer());
    EXPECT_FALSE(stack.quickCueModifier()->waitingForBuffer());
    EXPECT_FALSE(stack.seekModifier()->waitingForBuffer());
    EXPECT_FALSE(stack.quickCueModifier()->framesWanted());
    EXPECT_FALSE(stack.seekModifier()->framesWanted());
}

} // namespace
