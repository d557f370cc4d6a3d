// The real-time budget, measured as a user runs the engine: enginetool
// renders four key-locked track decks (tempo 126 over 120 BPM grids, so they
// stretch) looping 1, 2, 2 and 4 beats for 60 seconds: alone, with five bank
// effects on and every channel sending to both banks, as a synced group
// whose tempo changes, and through the effects jumping inside their loops
// (a jump nobody foresaw every 0.37 s) in blocks of 512 and 256 frames. Each
// callback's thread CPU time is held to the period: the render thread has no
// real-time priority on a shared (CI) machine, so the terms are generous
// (the 99.9th percentile under the period, at most a handful of blocks over
// half of it); bench_engine measures the same exactly. The render thread
// allocates, frees, waits on locks and logs nothing, the loops' wraps (and
// quantised jumps) take jumps primed ahead, and the other jumps' restarts
// are primed on the engine's primer thread, not the render thread.

#include "../deck/enginetoolrun.h"
#include "trackdecktestsupport.h"

#include "testsupport/loopingdecks.h"
#include "testsupport/sanitizerbuild.h"

#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>

using namespace trackdecktest;

namespace
{

class RealtimeBudget : public testing::Test
{
protected:
    void SetUp() override
    {
        if (!haveSox())
            GTEST_SKIP() << "sox is not installed";
        ASSERT_TRUE(decktest::makeRenderFolders(folder));
        for (int k = 1; k <= 4; ++k) {
            tracks << folder.filePath(QStringLiteral("t%1.wav").arg(k));
            ASSERT_TRUE(testsupport::makeLoopingTrack(tracks.last(), k, 60.0));
        }
    }
    decktest::ToolRun render(
        const QString& name, bool effects, const QString& more = {}, bool jumps = false, int block = 512)
    {
        const QString script = more + testsupport::loopingDecksScript(4, effects, jumps, kSeconds);
        const QStringList extra = effects ? QStringList { "--all-mixer" } : QStringList {};
        const QString path = decktest::writeScript(folder, name + ".script", script);
        EXPECT_FALSE(path.isEmpty());
        QStringList args { "render", "--user-data", folder.filePath("user"), "--decks", "4", "--rate", "44100",
            "--block", QString::number(block), "--seconds", QString::number(kSeconds), "--out", folder.filePath(name),
            "--json", "--script", path };
        for (int k = 1; k <= 4; ++k)
            args << "--deck" << QStringLiteral("%1=%2,120").arg(k).arg(tracks[k - 1]);
        return decktest::tool(args + extra, 600000);
    }
    static constexpr double kSeconds = 60.0;

    static void expectWithinBudget(const decktest::ToolRun& run, bool jumps = false, int block = 512)
    {
        ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
        const QJsonObject realtime = run.json["realtime"].toObject();
        for (const char* count : { "allocations", "frees", "lockWaits", "logCalls" })
            EXPECT_EQ(realtime[count].toInt(-1), 0) << count;
        const QJsonObject c = run.json["callback"].toObject();
        const double period = c["periodMs"].toDouble();
        EXPECT_NEAR(period, block * 1000.0 / 44100.0, 1e-6);
        EXPECT_GT(c["meanCpuMs"].toDouble(), 0.0);
        EXPECT_LE(c["meanCpuMs"].toDouble(), c["p999CpuMs"].toDouble());
        EXPECT_LE(c["p999CpuMs"].toDouble(), c["worstCpuMs"].toDouble());
        // A sanitizer's instrumentation slows the render down by its own factor.
        EXPECT_LT(c["p999CpuMs"].toDouble(), period * testsupport::kSanitizerSlowdown) << "the 99.9th percentile block";
        if (!testsupport::kSanitizerBuild) {
            EXPECT_LE(c["overHalfPeriod"].toDouble(-1.0), 5.0)
                << "blocks over half the period; the worst took " << c["worstCpuMs"].toDouble() << " ms";
        }
        std::printf("callback CPU: mean %.3f ms, 99.9th percentile %.3f ms, worst %.3f ms of a %.3f ms period; "
                    "%.0f over half\n",
            c["meanCpuMs"].toDouble(), c["p999CpuMs"].toDouble(), c["worstCpuMs"].toDouble(), period,
            c["overHalfPeriod"].toDouble());
        const QJsonObject decks = run.json["decks"].toObject();
        ASSERT_EQ(decks.size(), 4);
        double primed = 0.0;
        for (auto it = decks.begin(); it != decks.end(); ++it) {
            const QJsonObject deck = it.value().toObject();
            const QJsonObject stretcher = deck["stretcher"].toObject();
            EXPECT_TRUE(deck["playing"].toBool()) << "deck " << it.key().toStdString();
            // Loops of 1 to 4 beats at 126 BPM: dozens of wraps each (with
            // the jumps, a deck jumped back every 1.48 s wraps a 4-beat loop
            // never; the others still do).
            primed += stretcher["primedRestarts"].toDouble();
            if (!jumps) {
                EXPECT_GE(stretcher["primedRestarts"].toDouble(), 20.0) << "deck " << it.key().toStdString();
            }
            // The start and each jump are not primed ahead; the wraps are,
            // also after a jump (the twin stays primed while the jump's
            // restart is out).
            const int jumped = jumps ? testsupport::loopingDecksJumpCount(4, kSeconds, it.key().toInt()) : 0;
            EXPECT_LE(stretcher["restarts"].toDouble() - stretcher["primedRestarts"].toDouble(), 3.0 + jumped)
                << "deck " << it.key().toStdString() << ": wraps that were not primed ahead";
            EXPECT_GE(stretcher["restarts"].toDouble(), stretcher["primedRestarts"].toDouble() + jumped);
        }
        EXPECT_GE(primed, 100.0) << "wraps primed ahead";
        if (testsupport::kSanitizerBuild)
            GTEST_SKIP() << "the blocks over half the period: " << testsupport::kSanitizerTimingReason;
    }

    QTemporaryDir folder;
    QStringList tracks;
};

TEST_F(RealtimeBudget, FourKeyLockedDecksLoopingStayWithinThePeriod)
{
    expectWithinBudget(render("loops", false));
}

TEST_F(RealtimeBudget, FourLoopingDecksThroughFiveEffectsStayWithinThePeriod)
{
    expectWithinBudget(render("effects", true));
}

// Decks 2 to 4 follow deck 1's tempo, which changes every five seconds: the
// four stretchers change ratio in the same block, their twins primed at the
// old one still serve the next wraps.
TEST_F(RealtimeBudget, ASyncedGroupsTempoChangesWhileLoopingStayWithinThePeriod)
{
    QString script = "at 0 event 1 master\nat 0.2 event 2 sync tempo\nat 0.2 event 3 sync tempo\n"
                     "at 0.2 event 4 sync tempo\n";
    for (int t = 5; t < 60; t += 5)
        script += QStringLiteral("at %1 event 1 tempo %2\n").arg(t).arg(120 + (t % 4) * 3);
    expectWithinBudget(render("synced", false, script));
}

// Unforeseen jumps inside the loops of four decks through five effects:
// their restarts are primed on the primer's thread while the decks play on
// unstretched for the block, at the blocks DJs play with.
class RealtimeBudgetAtBlock : public RealtimeBudget, public testing::WithParamInterface<int>
{
};

TEST_P(RealtimeBudgetAtBlock, FourLoopingDecksJumpingThroughFiveEffectsStayWithinThePeriod)
{
    const int block = GetParam();
    const decktest::ToolRun run = render(QStringLiteral("jumps%1").arg(block), true, {}, true, block);
    expectWithinBudget(run, true, block);
}

INSTANTIATE_TEST_SUITE_P(Blocks, RealtimeBudgetAtBlock, testing::Values(512, 256),
    [](const testing::TestParamInfo<int>& info) { return std::to_string(info.param) + "Frames"; });

// A jump quantised to the next beat is armed before it fires: the stretcher
// primes it ahead and the jump takes it, as a loop's wrap does.
TEST_F(RealtimeBudget, QuantisedJumpsArePrimedAhead)
{
    const QString script = "at 0 event 1 quantize 1\nat 0 event 1 tempo 126\nat 0 event 1 play force\n"
                           "at 1 event 1 jumpquantized 20\nat 2 event 1 jumpquantized 8\n"
                           "at 3 event 1 jumpquantized 30\n";
    const QString path = decktest::writeScript(folder, "quantised.script", script);
    ASSERT_FALSE(path.isEmpty());
    const decktest::ToolRun run = decktest::tool({ "render", "--user-data", folder.filePath("user"), "--decks", "1",
        "--rate", "44100", "--block", "512", "--seconds", "4", "--out", folder.filePath("quantised"), "--json",
        "--script", path, "--deck", "1=" + tracks[0] + ",120" });
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
    const QJsonObject stretcher = run.json["decks"].toObject()["1"].toObject()["stretcher"].toObject();
    EXPECT_EQ(stretcher["primedRestarts"].toDouble(), 3.0);
    EXPECT_EQ(stretcher["restarts"].toDouble(), 4.0) << "the start and the three jumps";
    const QJsonObject realtime = run.json["realtime"].toObject();
    for (const char* count : { "allocations", "frees", "lockWaits", "logCalls" })
        EXPECT_EQ(realtime[count].toInt(-1), 0) << count;
}

} // namespace
