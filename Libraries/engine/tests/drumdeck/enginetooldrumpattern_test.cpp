// enginetool render in the pad-deck configuration plays a drum set's pattern:
// a set holding a pattern (saved by a deck's own set code, as the program
// saves it) is loaded into deck 1 through "LoadAll", and the pad's
// "PlayPattern" starts it at the press; lane 1's steps on the beats then
// sound every half second at 120 BPM.
#include "drumdecktestsupport.h"

#include "../deck/enginetoolrun.h"
#include "../deck/wavchannels.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QJsonArray>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

using drumdecktest::DrumDeckRig;
using drumdecktest::onsets;

namespace
{

constexpr int kRenderRate = 44100;
constexpr int kRenderBlock = 512;

TEST(EngineToolDrumPattern, APatternLoadedFromASetPlaysItsStepsOnTheBeats)
{
    QTemporaryDir folder;
    ASSERT_TRUE(decktest::makeRenderFolders(folder));
    const QString kick = folder.filePath("kick.wav");
    ASSERT_TRUE(drumdecktest::writeTone(kick, kRenderRate / 10, kRenderRate));
    const QString set = drumdecktest::saveBeatSet(folder, kick);
    ASSERT_FALSE(set.isEmpty());
    ASSERT_TRUE(QFileInfo::exists(set));

    const QString script = decktest::writeScript(folder, "pattern.txt",
        "at 0 set /Engine/Deck1/Type ZIR Deck\n"
        "at 0.05 set /Engine/Deck1/ZIR/LoadAll "
            + set
            + "\n"
              "at 0.4 get /Engine/Deck1/ZIR/Pad1/Name\n"
              "at 0.4 get /Engine/Deck1/ZIR/Pad1/PatternHasSteps\n"
              "at 0.5 press /Engine/Deck1/ZIR/Pad1/PlayPattern\n"
              "at 0.6 release /Engine/Deck1/ZIR/Pad1/PlayPattern\n"
              "at 3.5 get /Engine/Deck1/ZIR/PlayState\n");
    ASSERT_FALSE(script.isEmpty());
    const decktest::ToolRun run = decktest::tool({ "render", "--user-data", folder.filePath("user"), "--config",
        "ULVODJ", "--decks", "2", "--rate", QString::number(kRenderRate), "--block", QString::number(kRenderBlock),
        "--seconds", "4", "--script", script, "--out", folder.filePath("out"), "--json" });
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
    const QJsonArray gets = run.json["gets"].toArray();
    EXPECT_EQ(decktest::entryAt(gets, "/Engine/Deck1/ZIR/Pad1/Name", 0.4)["text"].toString(), "kick");
    // The saved lane reached the loading deck's pattern.
    EXPECT_EQ(decktest::entryAt(gets, "/Engine/Deck1/ZIR/Pad1/PatternHasSteps", 0.4)["text"].toString(), "On");
    EXPECT_TRUE(decktest::entryAt(gets, "/Engine/Deck1/ZIR/PlayState", 3.5)["value"].toBool());

    const std::vector<std::vector<float>> channels
        = decktest::readWavChannels(QDir(folder.filePath("out")).filePath("main.wav"));
    ASSERT_EQ(channels.size(), 2u);
    const std::vector<std::size_t> hits = onsets(channels[0], kRenderRate / 5);
    ASSERT_GE(hits.size(), 6u);
    // The pattern's first step sounds at the press, within one block and 10 ms.
    const double first = static_cast<double>(hits.front()) / kRenderRate;
    EXPECT_GE(first, 0.5 - static_cast<double>(kRenderBlock) / kRenderRate);
    EXPECT_LE(first, 0.5 + static_cast<double>(kRenderBlock) / kRenderRate + 0.010);
    // Lane 1's steps on the beats at 120 BPM: half a second apart within one block.
    for (std::size_t i = 1; i < hits.size(); ++i) {
        const double apart = static_cast<double>(hits[i] - hits[i - 1]) / kRenderRate;
        EXPECT_NEAR(apart, 0.5, static_cast<double>(kRenderBlock) / kRenderRate) << "hit " << i;
    }
}

} // namespace
