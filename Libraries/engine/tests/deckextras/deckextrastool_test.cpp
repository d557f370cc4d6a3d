// The loop roll, the slicer, auto play and silence detection in the whole
// engine, rendered offline through enginetool over sox-made files.
#include "../deck/enginetoolrun.h"

#include "testsupport/bytesnamedfile.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace
{

// The times (seconds) at which the left channel of a 16-bit stereo wav rises
// above a third of its peak, at least 50 ms apart.
std::vector<double> onsets(const QString& wav)
{
    QFile file(wav);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    const int data = bytes.indexOf("data");
    if (data < 0)
        return {};
    const auto* samples = reinterpret_cast<const qint16*>(bytes.constData() + data + 8);
    const int frames = (bytes.size() - data - 8) / 4;
    int peak = 0;
    for (int i = 0; i < frames; ++i)
        peak = std::max(peak, std::abs(static_cast<int>(samples[2 * i])));
    std::vector<double> out;
    int last = -100000;
    for (int i = 0; i < frames; ++i) {
        if (std::abs(static_cast<int>(samples[2 * i])) * 3 <= peak)
            continue;
        if (i - last > 2205)
            out.push_back(i / 44100.0);
        last = i;
    }
    return out;
}

TEST(DeckExtrasTool, ARollRepeatsAndReturnsToTheRunningPositionAndTheOutputFallsSilent)
{
    if (QStandardPaths::findExecutable("sox").isEmpty())
        GTEST_SKIP() << "sox is not installed";
    QTemporaryDir dir;
    const QString click = dir.filePath("click.wav");
    // A 20 ms click on every beat at 120 BPM, 20 s.
    ASSERT_EQ(QProcess::execute("sox",
                  { "-n", "-r", "44100", "-c", "2", "-b", "16", click, "synth", "0.02", "sine", "1000", "pad", "0",
                      "0.48", "repeat", "39" }),
        0);
    QFile script(dir.filePath("script.txt"));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("at 0 event 1 play force\n"
                 "at 1 press /Engine/Deck1/Track/Loop/QuickLoop3\n"
                 "at 3 release /Engine/Deck1/Track/Loop/QuickLoop3\n"
                 "at 3 beat 1\n"
                 "at 3.2 press /Engine/Deck1/Track/Slicer/Active\n"
                 "at 3.4 press /Engine/Deck1/Track/Slicer/Slice3\n"
                 "at 3.6 get /Engine/Deck1/Track/Slicer/Slice3\n"
                 "at 3.8 release /Engine/Deck1/Track/Slicer/Slice3\n"
                 "at 3.9 release /Engine/Deck1/Track/Slicer/Active\n"
                 "at 4.1 event 1 stopimmediately\n"
                 "at 4.9 get /Engine/Silent\n");
    script.close();
    ASSERT_TRUE(QDir(dir.path()).mkpath("ud"));
    const decktest::ToolRun run
        = decktest::tool({ "render", "--user-data", dir.filePath("ud"), "--decks", "1", "--rate", "44100", "--block",
            "512", "--seconds", "5", "--deck", "1=" + click + ",120", "--script", script.fileName(), "--get",
            "/Engine/Deck1/Track/Loop/QuickLoop3Label", "--out", dir.filePath("out"), "--json" });
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
    const QJsonArray gets = run.json["gets"].toArray();
    ASSERT_EQ(gets.size(), 3) << run.errors.toStdString();
    EXPECT_NEAR(gets[0]["value"].toDouble(), 6.0, 512.0 * 2 / 44100.0 + 0.02) << "the unrolled position";
    EXPECT_TRUE(gets[1]["value"].toBool()) << "the slicer pad went through";
    EXPECT_TRUE(gets[2]["value"].toBool()) << "stopped: silent";
    EXPECT_EQ(gets[2]["text"].toString(), "No") << "the texts are the reverse of the usual pair";
    EXPECT_EQ(run.json["properties"].toObject()["/Engine/Deck1/Track/Loop/QuickLoop3Label"].toString(), "1/4");

    const QString main16 = dir.filePath("main16.wav");
    ASSERT_EQ(QProcess::execute("sox", { dir.filePath("out/main.wav"), "-b", "16", "-e", "signed", main16 }), 0);
    const std::vector<double> clicks = onsets(main16);
    int inRoll = 0;
    for (double t : clicks)
        inRoll += t > 1.05 && t < 2.95 ? 1 : 0;
    EXPECT_GE(inRoll, 14) << "a quarter-beat roll repeats the click every 125 ms";
    // After the release the clicks fall on the running beats again, within a block.
    bool onBeat = false;
    for (double t : clicks)
        onBeat = onBeat || std::abs(t - 3.0) < 512.0 / 44100.0 + 0.01;
    EXPECT_TRUE(onBeat);
    bool next = false;
    for (double t : clicks)
        next = next || std::abs(t - 3.5) < 512.0 / 44100.0 + 0.01;
    EXPECT_TRUE(next);
}

// A playing deck's next-track button loads the next available audio track
// of auto play's list and plays it; a drum set in between is passed over.
TEST(DeckExtrasTool, NextTrackLoadsTheNextAvailableTrackAndPlaysIt)
{
    if (QStandardPaths::findExecutable("sox").isEmpty())
        GTEST_SKIP() << "sox is not installed";
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkpath("tracks"));
    ASSERT_TRUE(QDir(dir.path()).mkpath("ud"));
    const QString first = dir.filePath("tracks/a.wav");
    const QString next = dir.filePath("tracks/c.wav");
    ASSERT_FALSE(first.contains(' ')) << "a script word";
    for (const auto& [name, frequency] : { std::pair { "a.wav", "220" }, { "c.wav", "440" }, { "d.wav", "660" } })
        ASSERT_EQ(QProcess::execute("sox",
                      { "-n", "-r", "44100", "-c", "2", "-b", "16", dir.filePath(QStringLiteral("tracks/") + name),
                          "synth", "8", "sine", frequency }),
            0);
    // Sets are told by name as the decks tell them: "e.jclipset" is one,
    // "f.DRUMSET" is none (and no audio file either).
    for (const char* set : { "tracks/b.drumset", "tracks/e.jclipset", "tracks/f.DRUMSET" }) {
        QFile file(dir.filePath(QString::fromLatin1(set)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("set");
    }
    // A name that is not UTF-8 is left out, and said so. It goes before the
    // folder, which could not remove it.
    const testsupport::BytesNamedFile odd(QFile::encodeName(dir.filePath("tracks/g")) + "\xff.wav");
    ASSERT_TRUE(odd.created());

    const QString script = "at 0 set /Engine/Deck1/LoadToDeck " + first + "\n"
        + "at 0 waitfor /Engine/Deck1/Track/SongLoaded Song\\ Loaded 60\n" + "at 0 set /Engine/Deck1/Play Play\n"
        + "at 0 waitfor /Engine/Deck1/PlayState Play 60\n" + "at 0.5 press /Engine/Deck1/Track/NextTrack\n"
        + "at 0.5 get /Engine/AutoPlayControl/AdvanceProgress1\n" + "at 0.5 waitfor /Engine/Deck1/Track/TrackName "
        + next + " 60\n" + "at 0.5 waitfor /Engine/AutoPlayControl/AdvanceProgress1 0 60\n"
        + "at 0.5 waitfor /Engine/Deck1/PlayState Play 60\n"
        + "at 0.5 get /Engine/Deck1/Track/TrackLoadSource\n"
        // Well after the waits, which run the render in real time however
        // long the loads take: the new track is on the deck and runs.
        + "at 5 get /Engine/Deck1/Track/TrackName\n" + "at 5 beat 1\n" + "at 6 beat 1\n";
    const QString scriptPath = decktest::writeScript(dir, QStringLiteral("advance.script"), script);
    ASSERT_FALSE(scriptPath.isEmpty());
    const decktest::ToolRun run = decktest::tool({ "render", "--user-data", dir.filePath("ud"), "--decks", "1",
        "--rate", "44100", "--block", "512", "--seconds", "7", "--autoplay-library", dir.filePath("tracks"), "--script",
        scriptPath, "--get", "/Engine/Deck1/Track/TrackName", "--out", dir.filePath("out"), "--json" });
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
    EXPECT_EQ(run.json["autoPlay"].toObject()["tracks"].toInt(), 5) << "the two sets are tracks of the list";
    EXPECT_TRUE(run.errors.contains(QStringLiteral("g%FF.wav"))) << run.errors.toStdString();
    const QJsonArray gets = run.json["gets"].toArray();
    ASSERT_EQ(gets.size(), 10) << run.errors.toStdString();
    EXPECT_TRUE(gets[0]["ok"].toBool()) << "the first track loaded";
    EXPECT_TRUE(gets[1]["ok"].toBool()) << "and plays";
    EXPECT_EQ(gets[2]["text"].toString(), "1") << "an advance is under way";
    EXPECT_TRUE(gets[3]["ok"].toBool()) << "past the drum set to the next audio track";
    EXPECT_TRUE(gets[4]["ok"].toBool()) << "its load finished";
    EXPECT_TRUE(gets[5]["ok"].toBool()) << "it plays";
    EXPECT_EQ(gets[6]["value"].toInt(), 2) << "loaded by auto play";
    EXPECT_EQ(gets[7]["text"].toString(), next) << "the new track stays on the deck";
    EXPECT_NEAR(gets[9]["value"].toDouble() - gets[8]["value"].toDouble(), 2.0, 0.25)
        << "two beats a second: the new track runs";
    EXPECT_EQ(run.json["properties"].toObject()["/Engine/Deck1/Track/TrackName"].toString(), next);
    EXPECT_GT(run.json["outputs"].toObject()["main.wav"].toObject()["peak"].toDouble(), 0.1);
}

} // namespace
