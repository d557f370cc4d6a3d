// The transport state as text: what each state writes, which texts a restore
// refuses (and that a refused text leaves the deck untouched), and what a
// restore does to the lights and playback of the deck it lands on.

#include "recordingdeck.h"

#include "engine/transport/playpausecuestuttermachinearchive.h"
#include "engine/transport/playpausecuestuttermachineholder.h"
#include "testsupport/logcapture.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

using namespace PlayPauseCueStutterMachine;
using transporttest::RecordingFSMAccess;
using Calls = RecordingFSMAccess::Calls;
using S = StateId;
using Deck = transporttest::RecordingDeck;

TEST(TransportArchive, EachStateWritesFifteenTokens)
{
    EXPECT_EQ(writeArchive(S::PausedOnCuePoint, false), "22 serialization::archive 17 0 1 0 0 1 5 0 0 1 0 0 0");
    EXPECT_EQ(writeArchive(S::Unloaded, false), "22 serialization::archive 17 0 1 0 0 1 0 0 0 1 0 0 0");
    EXPECT_EQ(writeArchive(S::Playing, true), "22 serialization::archive 17 0 1 0 0 1 4 0 0 1 0 1 0");
    for (int s = 0; s < kStateCount; ++s) {
        const auto state = static_cast<StateId>(s);
        const ArchiveReading reading = readArchive(writeArchive(state, false));
        ASSERT_TRUE(reading) << reading.error;
        EXPECT_EQ(*reading.state, state);
    }

    Deck deck(S::Cueing);
    EXPECT_EQ(deck.holder.serialize(), "22 serialization::archive 17 0 1 0 0 1 6 0 0 1 0 0 0");
}

TEST(TransportArchive, TextsThatAreNotAMachineAtRestAreRefused)
{
    struct Refused {
        const char* what;
        std::string text;
        const char* reason;
    };
    const std::string good = "22 serialization::archive 17 0 1 0 0 1 5 0 0 1 0 0 0";
    const Refused table[] = {
        { "empty", "", "not a transport archive" },
        { "garbage", "hello deck", "not a transport archive" },
        { "binary", std::string("\x16\0\xff", 3), "not a transport archive" },
        { "short", "22 serialization::archive 17 0 1", "expected 15 tokens, found 5" },
        { "header only", "22 serialization::archive", "expected 15 tokens, found 2" },
        { "one token more", good + " 0", "more than 15 tokens" },
        { "trailing newline", good + "\n", "token 15" },
        { "double space", "22 serialization::archive 17 0 1 0 0 1  5 0 0 1 0 0 0", "more than 15 tokens" },
        { "id 9", "22 serialization::archive 17 0 1 0 0 1 9 0 0 1 0 0 0", "state id 9 is not 0 to 6" },
        { "id 7", "22 serialization::archive 17 0 1 0 0 1 7 0 0 1 0 0 0", "state id 7" },
        { "negative id", "22 serialization::archive 17 0 1 0 0 1 -1 0 0 1 0 0 0", "is not a number" },
        { "leading zero", "22 serialization::archive 17 0 1 0 0 1 05 0 0 1 0 0 0", "is not a number" },
        { "minus zero", "22 serialization::archive 17 -0 1 0 0 1 5 0 0 1 0 0 0", "is not a number" },
        { "plus sign", "22 serialization::archive 17 0 1 0 0 1 +5 0 0 1 0 0 0", "is not a number" },
        { "huge id", "22 serialization::archive 17 0 1 0 0 1 99999999999 0 0 1 0 0 0", "is not a number" },
        { "processing", "22 serialization::archive 17 0 1 0 0 1 5 0 0 1 0 1 0", "while processing" },
        { "included", "22 serialization::archive 17 0 1 0 0 1 5 0 0 1 0 0 1", "inside another machine" },
        { "newer format", "22 serialization::archive 18 0 1 0 0 1 5 0 0 1 0 0 0", "format version 18" },
        { "older format", "22 serialization::archive 16 0 1 0 0 1 5 0 0 1 0 0 0", "format version 16" },
        { "two regions", "22 serialization::archive 17 0 1 0 0 2 5 0 0 1 0 0 0", "token 8 is 2, expected 1" },
        { "other class", "22 serialization::archive 17 3 1 0 0 1 5 0 0 1 0 0 0", "token 4 is 3" },
        { "other signature", "22 serialization::archivf 17 0 1 0 0 1 5 0 0 1 0 0 0", "not a transport archive" },
        { "too long", good + std::string(300, ' '), "longer than 256 bytes" },
    };
    for (const Refused& r : table) {
        SCOPED_TRACE(r.what);
        const ArchiveReading reading = readArchive(r.text);
        EXPECT_FALSE(reading);
        EXPECT_NE(reading.error.find(r.reason), std::string::npos) << reading.error;

        // The deck it was meant for keeps its state, lights and playback.
        Deck deck(S::Playing);
        const std::shared_ptr<Machine> before = deck.holder.machine();
        const testsupport::LogCapture log;
        EXPECT_FALSE(deck.holder.deserialize(r.text));
        EXPECT_EQ(deck.holder.machine(), before);
        EXPECT_EQ(deck.holder.currentState(), S::Playing);
        EXPECT_TRUE(deck.access.calls.empty());
        EXPECT_TRUE(log.contains(QStringLiteral("[ Deck 1 ] Refusing transport state:")));
    }
}

TEST(TransportArchive, ACopyRunsTheTargetsExitAndTheCopiedEntry)
{
    struct Copy {
        StateId source;
        StateId target;
        Calls calls;
    };
    const Copy table[] = {
        // Onto a deck without exit on transfer: only the copied entry.
        { S::PausedOnCuePoint, S::Unloaded,
            { "setPlayingLEDsEnabled(false)", "setPauseLEDEnabled(true)", "setCueLEDFlashing(true)" } },
        { S::PausedOnCuePoint, S::Analyzing,
            { "setPlayingLEDsEnabled(false)", "setPauseLEDEnabled(true)", "setCueLEDFlashing(true)" } },
        { S::Paused, S::Primed, { "setPauseLEDEnabled(true)", "setPlayingLEDsEnabled(false)" } },
        // A playing copy starts the target.
        { S::Playing, S::Paused,
            { "setPauseLEDEnabled(false)", "setPlayingLEDsEnabled(true)", "startPlayback(false)" } },
        // A cueing copy starts a stopped target, so it sounds as it shows.
        { S::Cueing, S::PausedOnCuePoint,
            { "setPauseLEDEnabled(false)", "setCueLEDFlashing(false)", "startPlayback(false)", "setCueLEDEnabled(true)",
                "setPlayingLEDsEnabled(false)" } },
        { S::Cueing, S::Paused,
            { "setPauseLEDEnabled(false)", "startPlayback(false)", "setCueLEDEnabled(true)",
                "setPlayingLEDsEnabled(false)" } },
        { S::Cueing, S::Analyzing,
            { "startPlayback(false)", "setCueLEDEnabled(true)", "setPlayingLEDsEnabled(false)" } },
        { S::Cueing, S::Cueing,
            { "setCueLEDEnabled(false)", "setCueLEDEnabled(true)", "setPlayingLEDsEnabled(false)" } },
        // A stopped copy stops a playing or cueing target, lights with it.
        { S::Paused, S::Playing,
            { "stopPlayback(false)", "setPlayingLEDsEnabled(false)", "setPauseLEDEnabled(true)",
                "setPlayingLEDsEnabled(false)" } },
        { S::Analyzing, S::Cueing,
            { "setCueLEDEnabled(false)", "stopPlayback(false)", "setPlayingLEDsEnabled(false)" } },
        { S::Unloaded, S::Playing, { "stopPlayback(false)", "setPlayingLEDsEnabled(false)" } },
        // Playing onto playing keeps playing.
        { S::Playing, S::Cueing, { "setCueLEDEnabled(false)", "setPlayingLEDsEnabled(true)", "startPlayback(false)" } },
    };
    for (const Copy& c : table) {
        SCOPED_TRACE(std::string(stateName(c.source)) + " onto " + stateName(c.target));
        Deck source(c.source);
        Deck target(c.target);
        ASSERT_TRUE(target.holder.deserialize(source.holder.serialize()));
        EXPECT_EQ(target.holder.currentState(), c.source);
        EXPECT_EQ(target.access.calls, c.calls);
        EXPECT_EQ(target.holder.machine()->playCueControl(), &target.access);
        EXPECT_TRUE(source.access.calls.empty());
    }
}

TEST(TransportArchive, ACueingCopyStartsAStoppedTargetAsItEntersPlay)
{
    Deck target(S::PausedOnCuePoint);
    bool enteringWhenStarted = false;
    target.access.afterCall = [&](const std::string& call) {
        if (call == "startPlayback(false)")
            enteringWhenStarted = target.holder.isEnteringPlayState();
    };
    ASSERT_TRUE(target.holder.deserialize(writeArchive(S::Cueing, false)));
    EXPECT_TRUE(enteringWhenStarted);
    EXPECT_FALSE(target.holder.isEnteringPlayState());
    EXPECT_TRUE(target.holder.isFlagActive<Machine::IsPlaying>());
}

TEST(TransportArchive, ARestoreFromInsideTheMachineIsRefused)
{
    Deck deck(S::Paused);
    std::string written;
    bool restored = true;
    deck.access.afterCall = [&](const std::string& call) {
        if (call == "startPlayback(false)" && written.empty()) {
            written = deck.holder.serialize();
            restored = deck.holder.deserialize(writeArchive(S::Paused, false));
        }
    };
    const testsupport::LogCapture log;
    EXPECT_TRUE(deck.holder.fire(PlayPause {}));
    // Written while busy, the text says so, and no restore runs meanwhile.
    EXPECT_EQ(written, "22 serialization::archive 17 0 1 0 0 1 2 0 0 1 0 1 0");
    EXPECT_FALSE(restored);
    EXPECT_TRUE(log.contains(QStringLiteral("processing an event on this thread")));
    EXPECT_EQ(deck.holder.currentState(), S::Playing);
    EXPECT_FALSE(readArchive(written));
}

} // namespace
