// enginetool render with --deck: tracks load into the real track deck in
// slot 0 of their channels; the script syncs them, changes their key lock,
// pitch and stem faders, and --json reports tempo, phase, the sync's jumps
// and speed factors and the position records a reader thread drained.

#include "../deck/enginetoolrun.h"
#include "../deck/wavchannels.h"
#include "trackdecktestsupport.h"
#include "testsupport/sanitizerbuild.h"

#include "playback/deck/events/deckevents.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

using namespace trackdecktest;
using decktest::tool;
using decktest::ToolRun;

namespace
{

class EngineToolTrackDeck : public testing::Test
{
protected:
    void SetUp() override
    {
        if (!haveSox())
            GTEST_SKIP() << "sox is not installed";
        ASSERT_TRUE(folder.isValid());
        userData = folder.filePath("user");
        ASSERT_TRUE(QDir().mkpath(userData));
    }
    // `script` rendered for `seconds` with `decks` ("K=FILE[,BPM[,OFFSET]]").
    ToolRun render(const QByteArray& script, const QStringList& decks, const char* seconds, int deckCount = 2,
        int timeoutMs = 120000)
    {
        const QString path = folder.filePath("script");
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(script);
        file.close();
        QStringList args { "render", "--user-data", userData, "--decks", QString::number(deckCount), "--rate", "44100",
            "--block", "512", "--seconds", seconds, "--out", out(), "--json", "--script", path };
        for (const QString& d : decks)
            args << "--deck" << d;
        ToolRun r = tool(args, timeoutMs);
        // The render waits for its audio: nothing it played was read before
        // it was streamed, however slowly the streaming threads ran.
        const QJsonObject all = r.json["decks"].toObject();
        for (auto it = all.begin(); it != all.end(); ++it) {
            EXPECT_EQ(it.value().toObject()["unstreamedReads"].toInt(-1), 0) << "deck " << it.key().toStdString();
        }
        return r;
    }
    QString out() const { return folder.filePath("out"); }
    // The main output's left channel.
    std::vector<float> mainLeft() const
    {
        const std::vector<std::vector<float>> main = decktest::readWavChannels(folder.filePath("out/main.wav"));
        return main.empty() ? std::vector<float>() : main[0];
    }
    static QJsonObject deck(const ToolRun& r, int d)
    {
        return r.json["decks"].toObject()[QString::number(d)].toObject();
    }

    QTemporaryDir folder;
    QString userData;
};

// Deck 2 (125 BPM over the same file) starts `offset` beats ahead and
// follows deck 1 (120 BPM) in bar sync, after a tempo sync or with bar sync
// switched straight on while it plays: within half a beat it is pulled in by
// the speed factor without a jump, beyond it jumps once; either way it ends
// at the master's tempo and phase and stays there. Through the whole tool the
// decks are checked after 4 s within 0.001 beat, and after 30 s within the
// 0.0002 beat the stage leaves alone.
TEST_F(EngineToolTrackDeck, ASyncedDeckReachesTheMastersTempoAndPhase)
{
    const QString sine = plainSine(folder, 32.0);
    ASSERT_FALSE(sine.isEmpty());
    const struct {
        double offset;
        int jumps;
        bool tempoFirst;
        int seconds;
        double within;
    } rows[] = { { 0.3, 0, true, 4, 0.001 }, { 0.7, 1, true, 4, 0.001 }, { 0.3, 0, false, 30, 0.0002 + 1e-9 },
        { 0.7, 1, false, 30, 0.0002 + 1e-9 } };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.offset) + (row.tempoFirst ? " after tempo sync" : " straight to bar sync"));
        const QByteArray script = "at 0 event 2 jumpto " + QByteArray::number(row.offset) + "\nat 0 event 1 master\n"
            + (row.tempoFirst ? "at 0 event 2 sync tempo\n" : "")
            + "at 0 event 1 play force\nat 0 event 2 play force\nat 0.2 event 2 sync bar\n";
        const ToolRun r = render(
            script, { "1=" + sine + ",120", "2=" + sine + ",125" }, QByteArray::number(row.seconds).constData());
        ASSERT_EQ(r.exitCode, 0) << r.errors.toStdString();
        const QJsonObject master = deck(r, 1);
        const QJsonObject slave = deck(r, 2);
        EXPECT_DOUBLE_EQ(master["tempo"].toDouble(), 120.0);
        EXPECT_DOUBLE_EQ(slave["tempo"].toDouble(), 120.0);
        EXPECT_EQ(slave["syncJumps"].toInt(), row.jumps);
        EXPECT_EQ(master["syncJumps"].toInt(), 0);
        EXPECT_GE(slave["speedFactorMin"].toDouble(), 0.9);
        EXPECT_LE(slave["speedFactorMax"].toDouble(), 1.1);
        if (row.jumps == 0) {
            EXPECT_LT(slave["speedFactorMin"].toDouble(), 1.0) << "a deck ahead slows down";
        }
        // In phase within the bar (both beats are the same block's).
        const double d = std::remainder(slave["beat"].toDouble() - master["beat"].toDouble(), 4.0);
        EXPECT_LE(std::fabs(d), row.within) << slave["beat"].toDouble() << " against " << master["beat"].toDouble();
        EXPECT_GT(master["beat"].toDouble(), 2.0 * row.seconds - 1.0) << "both played the whole render";
        for (const QJsonObject& d : { master, slave }) {
            EXPECT_GE(d["barPhase"].toDouble(), 0.0);
            EXPECT_LT(d["barPhase"].toDouble(), 1.0);
        }
        for (const int k : { 1, 2 }) {
            SCOPED_TRACE(k);
            const QJsonObject records = deck(r, k)["positionRecords"].toObject();
            // One record a block while playing (the file plays through).
            EXPECT_GE(records["count"].toInt(), 300);
            EXPECT_EQ(records["bytes"].toInt(), 72);
            // The slave's jump goes back (it was ahead).
            EXPECT_EQ(records["monotonic"].toBool(), k == 1 || row.jumps == 0);
            EXPECT_EQ(records["dropped"].toInt(), 0);
            EXPECT_TRUE(deck(r, k)["playing"].toBool());
        }
    }
}

// The lead moves to deck 2: deck 1 follows its new tempo; a deck that left
// the group keeps its own.
TEST_F(EngineToolTrackDeck, TheDeckThatLedBeforeFollowsTheNewMaster)
{
    const QString sine = plainSine(folder, 4.0);
    ASSERT_FALSE(sine.isEmpty());
    const struct {
        const char* after;
        double tempo1;
    } rows[] = { { "", 124.0 }, { "at 0.5 event 1 sync off\n", 120.0 } };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.after);
        const ToolRun r = render(QByteArray("at 0 event 1 master\n"
                                            "at 0 event 2 sync tempo\n"
                                            "at 0 event 1 play force\n"
                                            "at 0 event 2 play force\n"
                                            "at 0.5 event 2 master\n")
                + row.after + "at 0.6 event 2 tempo 124\n",
            { "1=" + sine + ",120", "2=" + sine + ",125" }, "1.5");
        ASSERT_EQ(r.exitCode, 0) << r.errors.toStdString();
        EXPECT_DOUBLE_EQ(deck(r, 2)["tempo"].toDouble(), 124.0);
        EXPECT_DOUBLE_EQ(deck(r, 1)["tempo"].toDouble(), row.tempo1);
    }
}

// A 440 Hz sine played at 150 BPM over its 120 BPM grid: key lock keeps
// 440 Hz, without it the pitch rises with the tempo; a pitch shift of two
// semitones raises it by 2^(2/12) under key lock.
TEST_F(EngineToolTrackDeck, KeyLockAndPitchDecideTheFrequency)
{
    const QString sine = plainSine(folder, 6.0);
    ASSERT_FALSE(sine.isEmpty());
    const struct {
        const char* events;
        double expected;
    } rows[] = {
        { "", 440.0 },
        { "at 0 event 1 tempo 150\n", 440.0 },
        { "at 0 event 1 keylock off\nat 0 event 1 tempo 150\n", 550.0 },
        { "at 0 event 1 pitch 2\n", 440.0 * std::pow(2.0, 2.0 / 12.0) },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.events);
        const ToolRun r
            = render(QByteArray(row.events) + "at 0 event 1 play force\n", { "1=" + sine + ",120" }, "2", 1);
        ASSERT_EQ(r.exitCode, 0) << r.errors.toStdString();
        const std::vector<float> left = mainLeft();
        ASSERT_GT(left.size(), 88200u);
        // From the second half second on, after any crossfade.
        const double at = binLevel(left, 22050, row.expected);
        for (const double other : { 440.0, 550.0, 440.0 * std::pow(2.0, 2.0 / 12.0) }) {
            if (other != row.expected) {
                EXPECT_GT(at, 10.0 * binLevel(left, 22050, other)) << other << " Hz";
            }
        }
        EXPECT_GT(at, 0.1);
    }
}

// An eight-channel file of four stems at distinct frequencies: stem 2's
// fader at 0 drops its frequency by more than 40 dB in the main output.
TEST_F(EngineToolTrackDeck, AStemFaderAtZeroSilencesItsStem)
{
    const QString stems = makeFile(folder, "stems.flac", 8, 4.0,
        { "sine", "220", "sine", "220", "sine", "330", "sine", "330", "sine", "550", "sine", "550", "sine", "770",
            "sine", "770" },
        { "gain", "-12" });
    ASSERT_FALSE(stems.isEmpty());
    const ToolRun r = render("at 0 event 1 play force\nat 1.5 event 1 stem 2 0\n", { "1=" + stems + ",120" }, "3", 1);
    ASSERT_EQ(r.exitCode, 0) << r.errors.toStdString();
    const std::vector<float> left = mainLeft();
    ASSERT_GT(left.size(), 3u * 44100u - 1024u);
    const std::vector<float> before(left.begin() + 22050, left.begin() + 66150);
    const std::vector<float> after(left.begin() + 88200, left.begin() + 132300);
    EXPECT_GT(binLevel(before, 0, 330.0), 100.0 * binLevel(after, 0, 330.0));
    for (const double kept : { 220.0, 550.0, 770.0 })
        EXPECT_NEAR(binLevel(after, 0, kept), binLevel(before, 0, kept), 0.2 * binLevel(before, 0, kept)) << kept;
    // The render thread neither allocated, freed, waited on a lock nor logged.
    const QJsonObject realtime = r.json["realtime"].toObject();
    for (const char* count : { "allocations", "frees", "lockWaits", "logCalls" })
        EXPECT_EQ(realtime[count].toInt(), 0) << count;
}

// A deck that plays into the last beats of its track, or one whose first
// downbeat lies near the file's end, renders at its own pace: beats past
// the file's last frame are never waited for.
TEST_F(EngineToolTrackDeck, PlayingToTheEndOfAShortTrackFinishesQuickly)
{
    const struct {
        double fileSeconds;
        const char* deck; // ",BPM,OFFSET"
        const char* seconds;
    } rows[] = { { 3.0, ",120,1.0", "3.5" }, { 1.0, ",120,0.9", "1.5" } };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.deck);
        const QString sine = makeFile(folder, QStringLiteral("end%1.wav").arg(row.fileSeconds), 2, row.fileSeconds,
            { "sine", "440", "sine", "440" });
        ASSERT_FALSE(sine.isEmpty());
        // Far below the many stream limits a stall on every block would cost.
        const ToolRun r = render("at 0 event 1 play force\n", { "1=" + sine + row.deck }, row.seconds, 1, 60000);
        ASSERT_EQ(r.exitCode, 0) << r.errors.toStdString();
        EXPECT_FALSE(r.errors.contains("was not streamed")) << r.errors.toStdString();
        EXPECT_EQ(deck(r, 1)["faults"].toInt(), 0);
    }
}

// Each synced deck is told whether another deck of the group plays, again
// after a transport event: a synced deck that stops is no longer playing for
// the other one.
TEST_F(EngineToolTrackDeck, StoppingASyncedDeckTellsTheOthers)
{
    const QString sine = plainSine(folder, 3.0);
    ASSERT_FALSE(sine.isEmpty());
    const struct {
        const char* after;
        bool firstHearsAnother;
        bool secondHearsAnother;
    } rows[] = {
        { "", true, true },
        { "at 0.5 event 2 stop\n", false, true },
        { "at 0.5 event 1 stopimmediately\nat 0.5 event 2 stopimmediately\n", false, false },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.after);
        const ToolRun r = render(QByteArray("at 0 event 1 master\n"
                                            "at 0 event 2 sync tempo\n"
                                            "at 0 event 1 play force\n"
                                            "at 0 event 2 play force\n")
                + row.after,
            { "1=" + sine + ",120", "2=" + sine + ",125" }, "1.5");
        ASSERT_EQ(r.exitCode, 0) << r.errors.toStdString();
        EXPECT_EQ(deck(r, 1)["anyOtherSyncedDeckPlaying"].toBool(), row.firstHearsAnother);
        EXPECT_EQ(deck(r, 2)["anyOtherSyncedDeckPlaying"].toBool(), row.secondHearsAnother);
    }
}

// The position records the reader thread drains: one a block while playing,
// a jump's record starting where it lands (previous = current), every other
// one where the record before ended, and none while the deck stands.
TEST_F(EngineToolTrackDeck, PositionRecordsShowJumpsAndStopWhilePaused)
{
    const QString sine = plainSine(folder, 8.0);
    ASSERT_FALSE(sine.isEmpty());
    const ToolRun r = render("at 0 event 1 play force\n"
                             "at 0.5 event 1 jumpto 8\n"
                             "at 1.5 event 1 stopimmediately\n",
        { "1=" + sine + ",120" }, "3", 1);
    ASSERT_EQ(r.exitCode, 0) << r.errors.toStdString();
    const QJsonObject records = deck(r, 1)["positionRecords"].toObject();
    EXPECT_EQ(records["jumps"].toInt(), 1);
    EXPECT_TRUE(records["chained"].toBool());
    EXPECT_TRUE(records["monotonic"].toBool()) << "the jump goes forward";
    EXPECT_EQ(records["dropped"].toInt(), 0);
    // 1.5 s of 512-frame blocks play (129); the 1.5 s paused after them add none.
    EXPECT_GE(records["count"].toInt(), 120);
    EXPECT_LE(records["count"].toInt(), 140);
    EXPECT_FALSE(deck(r, 1)["playing"].toBool());
}

// A playing stretched deck slowed down, sped up, synced from 125 to 120 BPM,
// shifted an octave up or down, at the fast and slow ends of its tempo
// range, and jumped at a pitch other than 1: the render thread neither
// allocates, frees, waits on a lock nor logs, and the new key sounds to the
// end, well above the old one (an octave up slowed to a third after the key
// change once wobbled around it, its drift correction swinging). Only near
// the tempo at which the stretcher changes its transform size (about 1.75
// to 2 times the speed an octave up or down), where the drift correction
// moves the ratio back and forth across it, does it swap one buffer each
// time, an allocation and a free.
TEST_F(EngineToolTrackDeck, TempoAndKeyChangesWhilePlayingKeepTheRenderThreadClean)
{
    const QString sine = plainSine(folder, 6.0);
    ASSERT_FALSE(sine.isEmpty());
    const struct {
        const char* events;
        double expected;
        int mostSwaps;
        double leastLevel = 0.1; // where the transform size swaps, the tone is smeared (0.02 to 0.07)
    } rows[] = {
        { "at 1 event 1 tempo 110\n", 440.0, 0 },
        { "at 1 event 1 tempo 126\n", 440.0, 0 },
        { "at 0 event 2 play force\nat 1 event 2 sync tempo\n", 440.0, 0 },
        { "at 1 event 1 pitch 12\n", 880.0, 0 },
        { "at 1 event 1 pitch -12\n", 220.0, 0 },
        { "at 0.5 event 1 pitch 12\nat 1 event 1 tempo 220\n", 880.0, 16, 0.01 },
        { "at 0.5 event 1 pitch 12\nat 1 event 1 tempo 40\n", 880.0, 0, 0.3 },
        { "at 0.5 event 1 pitch -12\nat 1 event 1 tempo 180\n", 220.0, 0 },
        { "at 0.5 event 1 pitch -12\nat 1 event 1 tempo 200\n", 220.0, 16, 0.01 },
        { "at 0.5 event 1 pitch -12\nat 1 event 1 tempo 40\n", 220.0, 0, 0.01 },
        { "at 0.5 event 1 pitch 12\nat 1 event 1 tempo 260\n", 880.0, 16, 0.01 },
        { "at 0.5 event 1 pitch -12\nat 1 event 1 tempo 240\n", 220.0, 16, 0.01 },
        { "at 0.5 event 1 pitch 2\nat 1 event 1 jumpto 4\nat 1.5 event 1 jumpto 2\n", 440.0 * std::pow(2.0, 2.0 / 12.0),
            0 },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.events);
        const ToolRun r = render(
            "at 0 event 1 play force\n" + QByteArray(row.events), { "1=" + sine + ",120", "2=" + sine + ",125" }, "3");
        ASSERT_EQ(r.exitCode, 0) << r.errors.toStdString();
        const QJsonObject realtime = r.json["realtime"].toObject();
        EXPECT_LE(realtime["allocations"].toInt(), row.mostSwaps) << realtime["allocations"].toInt();
        if (!testsupport::kSanitizerBuild) {
            EXPECT_EQ(realtime["frees"].toInt(), realtime["allocations"].toInt());
        }
        for (const char* count : { "lockWaits", "logCalls" })
            EXPECT_EQ(realtime[count].toInt(), 0) << count;
        const std::vector<float> left = mainLeft();
        ASSERT_GT(left.size(), 3u * 44100u - 1024u);
        // The last half second, long after any crossfade.
        const std::vector<float> tail(left.end() - 22050, left.end());
        EXPECT_GT(binLevel(tail, 0, row.expected), row.leastLevel) << row.expected << " Hz";
        if (row.expected != 440.0) {
            EXPECT_GT(binLevel(tail, 0, row.expected), 10.0 * binLevel(tail, 0, 440.0)) << row.expected << " Hz";
        }
    }
    // Slowed down, the stretcher's buffer swaps fall elsewhere than the
    // block that made them: a free is counted without its allocation.
    if (testsupport::kSanitizerBuild)
        GTEST_SKIP() << "the balance of allocations and frees: " << testsupport::kSanitizerTimingReason;
}

TEST_F(EngineToolTrackDeck, EventsADeckDoesNotTakeAreRefused)
{
    const QString sine = plainSine(folder, 2.0);
    ASSERT_FALSE(sine.isEmpty());
    struct Row {
        const char* script;
        int exitCode;
        const char* message;
    };
    const Row rows[] = {
        { "at 0 event 1 cuedown\n", 1, "a track deck does not take cuedown" },
        { "at 0 event 1 stem 2 0\n", 1, "deck 1 plays no stem file" },
        { "at 0 event 2 sync bar\n", 1, "is an event of a --deck deck" },
        { "at 0 event 1 sync sideways\n", 2, "line 1: unknown event" },
        { "at 0 event 1 pitch 49\n", 2, "line 1: unknown event" },
        { "at 0 event 1 stem 5 1\n", 2, "line 1: unknown event" },
        { "at 0 event 1 stem 1 1.5\n", 2, "line 1: unknown event" },
        { "at 0 event 1 keylock maybe\n", 2, "line 1: unknown event" },
        { "at 0 event 1 master now\n", 2, "line 1: unknown event" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.script);
        const ToolRun r = render(row.script, { "1=" + sine }, "0.5");
        EXPECT_EQ(r.exitCode, row.exitCode);
        EXPECT_TRUE(r.errors.contains(row.message)) << r.errors.toStdString();
    }
}

// A tempo beyond any the deck can be set to is held at the highest one;
// the deck never runs at it.
TEST_F(EngineToolTrackDeck, AnAbsurdTempoIsHeldAtTheHighestTempo)
{
    const QString sine = plainSine(folder, 2.0);
    ASSERT_FALSE(sine.isEmpty());
    const ToolRun r = render("at 0 event 1 play force\nat 0.2 event 1 tempo 1e308\n", { "1=" + sine }, "0.5", 1);
    ASSERT_EQ(r.exitCode, 0) << r.errors.toStdString();
    EXPECT_DOUBLE_EQ(deck(r, 1)["tempo"].toDouble(), PlaybackEvents::TempoChange::kHighestTempo);
}

// A deck through the channel's trim, filter, fader and meter straight to
// the main bus: at unity it plays at its file's level.
TEST_F(EngineToolTrackDeck, TheChannelPlaysADeckAtItsFilesLevelAtUnity)
{
    const QString sine = makeFile(folder, "level.wav", 2, 3.0, { "sine", "440", "sine", "440" }, { "gain", "-6" });
    ASSERT_FALSE(sine.isEmpty());
    const QString path = folder.filePath("script");
    QFile script(path);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
    script.write("at 0 set /Engine/Mixer/Channel1/Crossfader/SendLeft Inactive\n"
                 "at 0 set /Engine/Mixer/Channel1/Volume/Level 0\n"
                 "at 0 event 1 play force\n");
    script.close();
    const ToolRun r = tool({ "render", "--user-data", userData, "--decks", "1", "--rate", "44100", "--block", "512",
                               "--seconds", "2", "--all-mixer", "--set-config", "Equalizer=False", "--out", out(),
                               "--json", "--script", path, "--deck", "1=" + sine + ",120" },
        300000);
    ASSERT_EQ(r.exitCode, 0) << r.errors.toStdString();
    const double peak = r.json["outputs"].toObject()["main.wav"].toObject()["peak"].toDouble();
    ASSERT_GT(peak, 0.0);
    // The sine peaks at 1, less 6 dB; "Level" is set in its shown dB.
    EXPECT_NEAR(20.0 * std::log10(peak), -6.0, 0.1);
}

} // namespace
