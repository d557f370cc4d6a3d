// The loop roll, the slicer and silence detection in the whole engine,
// rendered offline through enginetool over a sox click track at 120 BPM.
#include "../deck/enginetoolrun.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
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

} // namespace
