// enginetool render in the pad-deck configuration with both pad decks: a drum
// pad on deck 1 hit by "TriggerPad", and on deck 2 a looped clip and a
// one-shot launched by their row, stopped and started again by "GlobalPlay".
// Mixed inside, both decks reach the main output; mixed outside, each deck
// sounds in its own channel file and the main output stays silent.
#include "../drumdeck/drumdecktestsupport.h"

#include "../deck/enginetoolrun.h"
#include "../deck/wavchannels.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace
{

constexpr double kRate = 44100.0;
constexpr double kBlock = 512.0 / kRate;
// What "sounds" means in the rendered files: far above float noise, far
// below the fixtures' levels.
constexpr float kAudible = 1e-3f;

bool sox(const QStringList& args)
{
    return QProcess::execute("sox", args) == 0;
}

// The fixtures: a short 100 Hz kick for the drum pad, a two-bar clip at
// 100 BPM (4.8 s) that loops, a 0.2 s clip that plays once, and a one-bar
// loop at 100 BPM (2.4 s) of a 10 ms click on each beat.
bool makeFixtures(const QTemporaryDir& folder)
{
    const QStringList mono { "-n", "-r", "44100", "-b", "16", "-c", "1" };
    return sox(mono + QStringList { folder.filePath("kick.wav"), "synth", "0.1", "sine", "100" })
        && sox(mono
            + QStringList { folder.filePath("click.wav"), "synth", "0.01", "sine", "1000", "gain", "-6", "pad", "0",
                "0.59", "repeat", "3" })
        && sox(mono + QStringList { folder.filePath("loop.wav"), "synth", "4.8", "sine", "220", "gain", "-12" })
        && sox(mono + QStringList { folder.filePath("short.wav"), "synth", "0.2", "sine", "440", "gain", "-6" });
}

QString script(const QTemporaryDir& folder, bool mixedOutside)
{
    QString text = mixedOutside ? "at 0 set /Engine/Mixer/InternalMixerMode Off\n" : "";
    text += "at 0 set /Engine/Deck1/Type ZIR Deck\n"
            "at 0 set /Engine/Deck2/Type Clip Deck\n"
            "at 0.05 set /Engine/Deck1/ZIR/Pad1/SamplePath "
        + folder.filePath("kick.wav")
        + "\n"
          "at 0.05 set /Engine/Deck2/Sampler/Pad1/NewSamplePath "
        + folder.filePath("loop.wav")
        + "\n"
          "at 0.05 set /Engine/Deck2/Sampler/Pad2/NewSamplePath "
        + folder.filePath("short.wav")
        + "\n"
          "at 0.4 get /Engine/Deck2/Sampler/BaseTempo\n"
          "at 0.4 get /Engine/Deck2/Sampler/Pad1/OriginalTempo\n"
          "at 0.4 get /Engine/Deck2/Sampler/Pad1/Loop\n"
          "at 0.4 get /Engine/Deck2/Sampler/Pad2/Loop\n"
          // Unquantised, the hit sounds at once rather than on the deck's trigger grid.
          "at 0.1 setn /Engine/Deck1/ZIR/LiveQuantize 0\n"
          "at 0.5 set /Engine/Deck1/ZIR/Pad1/TriggerPad 100\n"
          "at 0.6 set /Engine/Deck1/ZIR/Pad1/TriggerPad 0\n"
          "at 1.0 press /Engine/Deck2/Sampler/Row1Play\n"
          "at 1.1 release /Engine/Deck2/Sampler/Row1Play\n"
          // Both edges of GlobalPlay act: the press stops the deck, the release starts it again.
          "at 2.0 press /Engine/Deck2/Sampler/GlobalPlay\n"
          "at 3.0 release /Engine/Deck2/Sampler/GlobalPlay\n"
          "at 3.5 get /Engine/Deck2/Sampler/Pad1/PlayState\n"
          "at 3.5 get /Engine/Deck2/Sampler/Pad2/PlayState\n"
          "at 1.5 get /Engine/Deck2/DeckIsMaster\n"
          "at 2.5 get /Engine/Deck2/DeckIsMaster\n"
          "at 3.5 get /Engine/Deck2/DeckIsMaster\n";
    return decktest::writeScript(folder, mixedOutside ? "outside.txt" : "inside.txt", text);
}

decktest::ToolRun render(
    const QTemporaryDir& folder, const QString& scriptFile, const QString& out, double seconds = 4.0)
{
    return decktest::tool({ "render", "--user-data", folder.filePath("user"), "--config", "ULVODJ", "--decks", "2",
        "--rate", "44100", "--block", "512", "--seconds", QString::number(seconds), "--script", scriptFile, "--out",
        folder.filePath(out), "--json" });
}

// Both sides of a stereo file taken together, as the loudest of the two.
std::vector<float> loudness(const QString& path)
{
    const std::vector<std::vector<float>> channels = decktest::readWavChannels(path);
    if (channels.size() != 2)
        return {};
    std::vector<float> level(channels[0].size());
    for (std::size_t i = 0; i < level.size(); ++i)
        level[i] = std::max(std::fabs(channels[0][i]), std::fabs(channels[1][i]));
    return level;
}

std::size_t frameAt(double seconds)
{
    return static_cast<std::size_t>(std::lround(seconds * kRate));
}

// The first frame's time at or after `from` seconds louder than `above` (-1 when none).
double onsetAfter(const std::vector<float>& level, double from, float above = kAudible)
{
    for (std::size_t i = frameAt(from); i < level.size(); ++i) {
        if (level[i] > above)
            return static_cast<double>(i) / kRate;
    }
    return -1.0;
}

float peakBetween(const std::vector<float>& level, double from, double to)
{
    float peak = 0.0f;
    for (std::size_t i = frameAt(from); i < std::min(level.size(), frameAt(to)); ++i)
        peak = std::max(peak, level[i]);
    return peak;
}

// Silent before `at`'s block, sounding within one block and 10 ms after it.
void expectStartsAt(const std::vector<float>& level, double at, double from, const char* what)
{
    const double onset = onsetAfter(level, from);
    EXPECT_GE(onset, at - kBlock) << what << " is silent before its block";
    EXPECT_LE(onset, at + kBlock + 0.010) << what << " sounds on time";
}

void expectTheDecksPlayed(const decktest::ToolRun& run, const std::vector<float>& drum, const std::vector<float>& clip)
{
    ASSERT_FALSE(drum.empty());
    ASSERT_FALSE(clip.empty());
    const QJsonArray gets = run.json["gets"].toArray();
    // The first clip of the empty deck gave the deck its tempo; the short one plays once.
    EXPECT_EQ(decktest::entryAt(gets, "/Engine/Deck2/Sampler/BaseTempo", 0.4)["text"].toString(), "100.00");
    EXPECT_EQ(decktest::entryAt(gets, "/Engine/Deck2/Sampler/Pad1/OriginalTempo", 0.4)["text"].toString(), "100.00");
    EXPECT_TRUE(decktest::entryAt(gets, "/Engine/Deck2/Sampler/Pad1/Loop", 0.4)["value"].toBool());
    EXPECT_FALSE(decktest::entryAt(gets, "/Engine/Deck2/Sampler/Pad2/Loop", 0.4)["value"].toBool());

    expectStartsAt(drum, 0.5, 0.0, "the triggered drum pad");
    // (Searched from 0.8 s: inside, the kick came before in the same file.)
    expectStartsAt(clip, 1.0, 0.8, "the launched row");
    // The row's two clips (0.25 and 0.5) sound together, never above their sum.
    EXPECT_LT(peakBetween(clip, 1.0, 1.2), 0.8f);
    EXPECT_GT(peakBetween(clip, 1.0, 1.2), 0.5f);
    // Stopped by GlobalPlay, the clip deck falls silent (after a short tail)
    // until it starts again, when only the loop that played comes back.
    EXPECT_EQ(peakBetween(clip, 2.1, 3.0 - kBlock), 0.0f);
    expectStartsAt(clip, 3.0, 2.5, "the resumed loop");
    EXPECT_GT(peakBetween(clip, 3.2, 4.0), 0.05f);
    EXPECT_EQ(decktest::entryAt(gets, "/Engine/Deck2/Sampler/Pad1/PlayState", 3.5)["text"].toString(), "Play");
    EXPECT_EQ(decktest::entryAt(gets, "/Engine/Deck2/Sampler/Pad2/PlayState", 3.5)["text"].toString(), "Stop");
    // The shown clip deck syncs: alone, it takes the lead with its launch,
    // gives it up when it stops and takes it again when it starts.
    EXPECT_EQ(decktest::entryAt(gets, "/Engine/Deck2/DeckIsMaster", 1.5)["text"].toString(), "On");
    EXPECT_EQ(decktest::entryAt(gets, "/Engine/Deck2/DeckIsMaster", 2.5)["text"].toString(), "Off");
    EXPECT_EQ(decktest::entryAt(gets, "/Engine/Deck2/DeckIsMaster", 3.5)["text"].toString(), "On");
}

class EngineToolPadDecks : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(decktest::makeRenderFolders(folder));
        ASSERT_TRUE(makeFixtures(folder));
    }
    QTemporaryDir folder;
};

TEST_F(EngineToolPadDecks, BothPadDecksPlayIntoTheMainOutput)
{
    const decktest::ToolRun run = render(folder, script(folder, false), "inside");
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
    const std::vector<float> main = loudness(QDir(folder.filePath("inside")).filePath("main.wav"));
    ASSERT_FALSE(main.empty());
    // The kick (0.1 s) has ended long before the row starts: one file holds both decks.
    EXPECT_EQ(peakBetween(main, 0.8, 1.0 - kBlock), 0.0f);
    expectTheDecksPlayed(run, main, main);
}

TEST_F(EngineToolPadDecks, MixedOutsideEachPadDeckSoundsInItsChannelFile)
{
    const decktest::ToolRun run = render(folder, script(folder, true), "outside");
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
    const QDir out(folder.filePath("outside"));
    EXPECT_EQ(run.json["outputs"].toObject()["main.wav"].toObject()["peak"].toDouble(), 0.0);
    const std::vector<float> drum = loudness(out.filePath("ch1.wav"));
    const std::vector<float> clip = loudness(out.filePath("ch2.wav"));
    // Each channel holds its own deck alone.
    EXPECT_EQ(peakBetween(drum, 0.8, 4.0), 0.0f);
    EXPECT_EQ(peakBetween(clip, 0.0, 1.0 - kBlock), 0.0f);
    expectTheDecksPlayed(run, drum, clip);
}

// An unstretched loop ("Keylock" Off) keeps its level block after block:
// nothing of the blocks before is added in.
TEST_F(EngineToolPadDecks, AnUnstretchedLoopKeepsItsLevel)
{
    const QString text = "at 0 set /Engine/Deck2/Type Clip Deck\n"
                         "at 0.05 set /Engine/Deck2/Sampler/Pad1/NewSamplePath "
        + folder.filePath("loop.wav")
        + "\n"
          "at 0.2 set /Engine/Deck2/Sampler/Pad1/Keylock Off\n"
          "at 0.4 get /Engine/Deck2/Sampler/Pad1/Keylock\n"
          "at 1.0 set /Engine/Deck2/Sampler/Pad1/Play 127\n"
          "at 1.05 set /Engine/Deck2/Sampler/Pad1/Play 0\n"
          "at 3.5 get /Engine/Deck2/Sampler/Pad1/PlayState\n";
    const decktest::ToolRun run = render(folder, decktest::writeScript(folder, "unstretched.txt", text), "unstretched");
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
    const QJsonArray gets = run.json["gets"].toArray();
    EXPECT_EQ(decktest::entryAt(gets, "/Engine/Deck2/Sampler/Pad1/Keylock", 0.4)["text"].toString(), "Off");
    EXPECT_EQ(decktest::entryAt(gets, "/Engine/Deck2/Sampler/Pad1/PlayState", 3.5)["text"].toString(), "Play");
    const std::vector<float> main = loudness(QDir(folder.filePath("unstretched")).filePath("main.wav"));
    ASSERT_FALSE(main.empty());
    const float early = peakBetween(main, 1.2, 1.5);
    const float late = peakBetween(main, 3.5, 4.0);
    // The fixture's tone is 0.25.
    EXPECT_GT(early, 0.15f);
    EXPECT_LT(early, 0.4f);
    EXPECT_NEAR(late, early, 0.05f);
}

// A click loop follows the main sync group, stretched or not. Deck 1's drum
// deck starts its pattern first and leads the group at its 120 BPM; the clip
// deck, shown and so synced, plays its 100 BPM click loop (a click every
// 0.6 s of the file) at the group's tempo on the group's beat: launched off
// the beat, it starts on the group's next bar, and from then on every click
// sounds with one of the drum deck's steps (a beat every 0.5 s), within a
// block, and the loop is silent between the clicks. The drum deck keeps the
// lead; the clip deck keeps its own base tempo, the first clip's.
TEST_F(EngineToolPadDecks, AClickLoopSoundsEveryClickAndIsSilentBetween)
{
    constexpr double kLaunch = 1.2;
    constexpr double kSeconds = 6.0;
    // Far above a stretched click's smeared attack, far below its peak.
    constexpr float kClick = 0.05f;
    const QString set = drumdecktest::saveBeatSet(folder, folder.filePath("kick.wav"));
    ASSERT_FALSE(set.isEmpty());
    for (const char* keylock : { "Off", "On" }) {
        SCOPED_TRACE(keylock);
        // Stretched by 6/5, a click leaves a faint smear around it (below
        // -50 dB); a click ringing on or a left-over loop would be far louder.
        const float between = std::strcmp(keylock, "On") == 0 ? 0.003f : kAudible;
        const QString name = QStringLiteral("click") + keylock;
        const QString text = "at 0 set /Engine/Mixer/InternalMixerMode Off\n"
                             "at 0 set /Engine/Deck1/Type ZIR Deck\n"
                             "at 0 set /Engine/Deck2/Type Clip Deck\n"
                             "at 0.05 set /Engine/Deck1/ZIR/LoadAll "
            + set
            + "\n"
              "at 0.05 set /Engine/Deck2/Sampler/Pad1/NewSamplePath "
            + folder.filePath("click.wav")
            + "\n"
              "at 0.2 set /Engine/Deck2/Sampler/Pad1/Keylock "
            + keylock
            + "\n"
              "at 0.4 get /Engine/Deck2/Sampler/Pad1/Loop\n"
              "at 0.4 get /Engine/Deck2/Sampler/BaseTempo\n"
              "at 0.5 press /Engine/Deck1/ZIR/Pad1/PlayPattern\n"
              "at 0.6 release /Engine/Deck1/ZIR/Pad1/PlayPattern\n"
              "at 1.2 set /Engine/Deck2/Sampler/Pad1/Play 127\n"
              "at 1.25 set /Engine/Deck2/Sampler/Pad1/Play 0\n"
              "at 3 get /Engine/Deck1/DeckIsMaster\n"
              "at 3 get /Engine/Deck2/DeckIsMaster\n"
              "at 3 get /Engine/Deck2/SyncLEDState\n";
        const decktest::ToolRun run
            = render(folder, decktest::writeScript(folder, name + ".txt", text), name, kSeconds);
        ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
        const QJsonArray gets = run.json["gets"].toArray();
        EXPECT_TRUE(decktest::entryAt(gets, "/Engine/Deck2/Sampler/Pad1/Loop", 0.4)["value"].toBool());
        EXPECT_EQ(decktest::entryAt(gets, "/Engine/Deck2/Sampler/BaseTempo", 0.4)["text"].toString(), "100.00");
        EXPECT_EQ(decktest::entryAt(gets, "/Engine/Deck2/SyncLEDState", 3.0)["text"].toString(), "On");
        EXPECT_EQ(decktest::entryAt(gets, "/Engine/Deck1/DeckIsMaster", 3.0)["text"].toString(), "On")
            << "the deck that started first leads";
        EXPECT_EQ(decktest::entryAt(gets, "/Engine/Deck2/DeckIsMaster", 3.0)["text"].toString(), "Off");
        const QDir out(folder.filePath(name));
        const std::vector<float> drum = loudness(out.filePath("ch1.wav"));
        const std::vector<float> clip = loudness(out.filePath("ch2.wav"));
        ASSERT_FALSE(drum.empty());
        ASSERT_FALSE(clip.empty());
        // The group's grid: the drum deck's steps, a beat every 0.5 s.
        std::vector<double> beats;
        for (const std::size_t frame : drumdecktest::onsets(drum, frameAt(0.2)))
            beats.push_back(static_cast<double>(frame) / kRate);
        ASSERT_GE(beats.size(), 10u);
        for (std::size_t k = 1; k < beats.size(); ++k)
            ASSERT_NEAR(beats[k] - beats[k - 1], 0.5, kBlock) << "the group runs at the drum deck's 120 BPM";
        // The clip's first click: on the group's first bar after the launch.
        const auto bar = std::find_if(beats.begin(), beats.end(), [](double at) { return at >= kLaunch; });
        ASSERT_NE(bar, beats.end());
        const std::size_t barIndex = static_cast<std::size_t>(bar - beats.begin());
        const std::size_t first = barIndex + (4 - barIndex % 4) % 4;
        ASSERT_LT(first + 4, beats.size());
        EXPECT_EQ(peakBetween(clip, 0.0, beats[first] - kBlock), 0.0f) << "silent until the group's next bar";
        for (std::size_t k = first; k + 1 < beats.size(); ++k) {
            const double at = beats[k];
            SCOPED_TRACE(at);
            const double onset = onsetAfter(clip, at - kBlock, kClick);
            EXPECT_NEAR(onset, at, kBlock) << "the click sounds on the group's beat";
            // The fixture's click is 0.5; a stretched one a little less.
            EXPECT_GT(peakBetween(clip, at, at + 0.03), 0.2f) << "the click sounds";
            EXPECT_LT(peakBetween(clip, at + 0.06, beats[k + 1] - kBlock), between) << "silent until the next click";
        }
    }
}

} // namespace
