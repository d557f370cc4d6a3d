#include "blockstestsupport.h"

#include "../deck/enginetoolrun.h"
#include "../deck/wavchannels.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

namespace
{

using decktest::ToolRun;

QString soxInfo(const QString& option, const QString& path)
{
    QProcess p;
    p.start("sox", { "--i", option, path });
    p.waitForFinished(60000);
    return QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
}

class EngineToolBlocks : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (QStandardPaths::findExecutable("sox").isEmpty())
            GTEST_SKIP() << "sox is not installed";
        ASSERT_TRUE(QDir().mkpath(folder.filePath("user")));
        sine = folder.filePath("sine.wav");
        ASSERT_EQ(QProcess::execute("sox",
                      { "-n", "-r", "44100", "-c", "2", "-b", "16", sine, "synth", "14", "sine", "440", "vol", "0.5" }),
            0);
    }
    ToolRun render(const QString& script, int decks, double seconds, const QStringList& extra = {})
    {
        const QString path = folder.filePath("script");
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(script.toUtf8());
        file.close();
        return decktest::tool(
            QStringList { "render", "--user-data", folder.filePath("user"), "--decks", QString::number(decks), "--rate",
                "44100", "--block", "512", "--seconds", QString::number(seconds), "--configure", "Recorder=True",
                "--configure", "Metronome=True", "--configure", "ZoneOut=True", "--configure", "DJFx=True", "--script",
                path, "--out", out(), "--json" }
                + extra,
            300000);
    }
    QString out() const { return folder.filePath("out"); }
    QString outFile(const char* name) const { return QDir(out()).filePath(QString::fromLatin1(name)); }

    QTemporaryDir folder;
    QString sine;
};

TEST_F(EngineToolBlocks, ATenSecondRecordingOfASineDeckIsTheMainOutputIn24BitStereo)
{
    const ToolRun r = render("at 0 event 1 play force\nat 0 record start set.wav\nat 10 record stop\n", 1, 10.5,
        { "--test-deck", "1=" + sine + ",120" });
    ASSERT_EQ(r.exitCode, 0) << r.errors.toStdString();
    const QString set = outFile("set.wav");
    EXPECT_EQ(soxInfo("-b", set), "24");
    EXPECT_EQ(soxInfo("-c", set), "2");
    EXPECT_EQ(soxInfo("-r", set), "44100");
    const QJsonObject recorder = r.json["recorder"].toObject();
    EXPECT_NEAR(recorder["recordedSeconds"].toDouble(), 10.0, 0.02);
    EXPECT_TRUE(recorder["errors"].toArray().isEmpty());
    const blockstest::WavFile w = blockstest::readWav(set);
    ASSERT_TRUE(w.ok);
    EXPECT_EQ(w.riffSize, static_cast<std::uint32_t>(w.fileBytes - 8));
    EXPECT_EQ(w.dataSize, static_cast<std::uint32_t>(w.fileBytes - 44));
    const std::vector<std::vector<float>> main = decktest::readWavChannels(outFile("main.wav"));
    ASSERT_EQ(main.size(), 2u);
    ASSERT_GE(w.frames(), 441000u);
    ASSERT_LE(w.frames(), main[0].size());
    float worst = 0.0f;
    float peak = 0.0f;
    for (std::size_t c = 0; c < 2; ++c) {
        for (std::size_t i = 0; i < w.frames(); ++i) {
            worst = std::max(worst, std::fabs(w.samples[c][i] - main[c][i]));
            peak = std::max(peak, std::fabs(w.samples[c][i]));
        }
    }
    EXPECT_GT(peak, 0.4f);
    EXPECT_LE(worst, 1.0f / 8388607.0f);
}

TEST_F(EngineToolBlocks, PauseAndResumeGiveOneFileAndALoweredLimitSplitsIt)
{
    const ToolRun paused = render(
        "at 0 event 1 play force\nat 0 record start set.wav\nat 1 record pause\nat 2 record resume\nat 3 record stop\n",
        1, 3.5, { "--test-deck", "1=" + sine + ",120" });
    ASSERT_EQ(paused.exitCode, 0) << paused.errors.toStdString();
    EXPECT_EQ(paused.json["recorder"].toObject()["files"].toArray(), QJsonArray { "set.wav" });
    EXPECT_NEAR(blockstest::readWav(outFile("set.wav")).frames() / 44100.0, 2.0, 0.03);
    EXPECT_FALSE(QFile::exists(outFile("set.part2.wav")));

    // Half a second of 24-bit stereo a file.
    const ToolRun split
        = render("at 0 event 1 play force\nat 0 record start cut.wav limit 132344\nat 0.8 record stop\n", 1, 1.0,
            { "--test-deck", "1=" + sine + ",120" });
    ASSERT_EQ(split.exitCode, 0) << split.errors.toStdString();
    EXPECT_EQ(split.json["recorder"].toObject()["splits"].toArray(), QJsonArray { "cut.part2.wav" });
    const std::size_t frames
        = blockstest::readWav(outFile("cut.wav")).frames() + blockstest::readWav(outFile("cut.part2.wav")).frames();
    EXPECT_NEAR(frames / 44100.0, 0.8, 0.03);
}

TEST_F(EngineToolBlocks, AStalledWriterGivesExactlyOneOverflow)
{
    // The writer holds until the ring ran full, however fast the render runs.
    const ToolRun r
        = render("at 0 event 1 play force\nat 0 record start slow.wav stall\n", 1, 8.0, { "--test-deck", "1=" + sine });
    ASSERT_EQ(r.exitCode, 0) << r.errors.toStdString();
    const QJsonObject recorder = r.json["recorder"].toObject();
    EXPECT_EQ(recorder["errors"].toArray(), QJsonArray { 0 });
    // The file holds what was accepted before the ring ran full.
    const double seconds = blockstest::readWav(outFile("slow.wav")).frames() / 44100.0;
    EXPECT_NEAR(seconds, recorder["recordedSeconds"].toDouble(), 1e-3);
    EXPECT_LT(seconds, 7.0);
}

TEST_F(EngineToolBlocks, MetronomeClicksFallOnIntegerBeatsWithAnAccentEveryFour)
{
    const ToolRun r = render("at 0 metronome on 1\n", 1, 4.2);
    ASSERT_EQ(r.exitCode, 0) << r.errors.toStdString();
    const std::vector<std::vector<float>> cue = decktest::readWavChannels(outFile("cue.wav"));
    ASSERT_EQ(cue.size(), 2u);
    std::vector<std::pair<std::size_t, float>> onsets;
    float previous = 0.0f;
    for (std::size_t i = 0; i < cue[0].size(); ++i) {
        if (std::fabs(cue[0][i]) > std::fabs(previous) * 1.5f + 1e-3f)
            onsets.emplace_back(i, std::fabs(cue[0][i]));
        previous = cue[0][i];
    }
    // 120 BPM: a beat every 22050 frames. The global clock leads group 0 and
    // gives each block the beat at its start, so beat k sounds at k * 22050,
    // beat 0 on the first frame.
    ASSERT_EQ(onsets.size(), 9u) << r.errors.toStdString();
    for (std::size_t k = 0; k < onsets.size(); ++k) {
        const double beat = static_cast<double>(onsets[k].first) / 22050.0;
        // Within a frame (the click starts on the first frame past the boundary).
        EXPECT_NEAR(beat, std::round(beat), 1.01 / 22050.0) << k;
        EXPECT_EQ(onsets[k].second > 1.0f, static_cast<long>(std::round(beat)) % 4 == 0) << k;
    }
}

TEST_F(EngineToolBlocks, TheZonePlayerFadesATrackInOnTheZoneOutput)
{
    const ToolRun r = render("at 0.5 zone " + sine + "\nat 1.5 zone pause\n", 1, 2.0);
    ASSERT_EQ(r.exitCode, 0) << r.errors.toStdString();
    const std::vector<std::vector<float>> zone = decktest::readWavChannels(outFile("zone.wav"));
    ASSERT_EQ(zone.size(), 2u);
    auto peak = [&](double from, double to) {
        float p = 0.0f;
        for (auto i = static_cast<std::size_t>(from * 44100); i < static_cast<std::size_t>(to * 44100); ++i)
            p = std::max(p, std::fabs(zone[0][i]));
        return p;
    };
    EXPECT_EQ(peak(0.0, 0.5), 0.0f);
    EXPECT_NEAR(peak(0.6, 1.4), 0.5f, 0.01f);
    EXPECT_EQ(peak(1.6, 2.0), 0.0f);
}

TEST_F(EngineToolBlocks, FourDecksWithEveryBlockOnRenderWithoutAllocatingLockingOrLogging)
{
    const ToolRun r = render("at 0 event 1 play force\nat 0 event 2 play force\nat 0 event 3 play force\n"
                             "at 0 event 4 play force\nat 0 record start all.wav\nat 0 metronome on 0.7\n"
                             "at 0 zone "
            + sine
            + "\nat 0.5 djfx 1 delay 0.5 0.5\nat 0.5 djfx 2 reverb 0.8 0.6\nat 1 record pause\n"
              "at 1.5 record resume\nat 2 djfx 1 none\nat 2.5 zone pause\nat 3 record stop\n",
        4, 3.2,
        { "--test-deck", "1=" + sine + ",120", "--test-deck", "2=" + sine + ",124", "--test-deck", "3=" + sine + ",90",
            "--test-deck", "4=" + sine + ",128" });
    ASSERT_EQ(r.exitCode, 0) << r.errors.toStdString();
    const QJsonObject realtime = r.json["realtime"].toObject();
    EXPECT_EQ(realtime["allocations"].toDouble(), 0.0);
    EXPECT_EQ(realtime["frees"].toDouble(), 0.0);
    EXPECT_EQ(realtime["lockWaits"].toDouble(), 0.0);
    EXPECT_EQ(realtime["logCalls"].toDouble(), 0.0);
    EXPECT_NEAR(r.json["recorder"].toObject()["recordedSeconds"].toDouble(), 2.5, 0.03);
}

TEST_F(EngineToolBlocks, DeckPerformanceAndEveryBlockOnFourDecksRenderWithNothingCounted)
{
    // Deck 1: slip mode and a scratch; deck 2: a running slicer with a held
    // pad; deck 3: a fixed slicer under slip mode; deck 4: a brake. The
    // recorder, metronome and zone player run over all of it.
    const QString script = "at 0 event 1 beat 8\nat 0 event 1 slip on\nat 0 event 1 play force\n"
                           "at 0.5 event 1 scratch start\nat 0.5 event 1 angle -2 1\nat 1.5 event 1 scratch stop\n"
                           "at 0 event 2 beat 13\nat 0 event 2 play force\nat 0.1 event 2 slicer on\n"
                           "at 0.6 event 2 slice 5\nat 2 event 2 slice release\n"
                           "at 0 event 3 beat 20\nat 0 event 3 slip on\nat 0 event 3 play force\n"
                           "at 0.2 event 3 slicer on fixed\nat 0.7 event 3 slice 2\nat 1.7 event 3 slice release\n"
                           "at 0 event 4 play force\nat 0 event 4 rampdown 0.5\nat 1 event 4 stop\n"
                           "at 0 record start all.wav\nat 0 metronome on 0.7\nat 0 zone "
        + sine + "\nat 2.5 zone pause\nat 3 record stop\n";
    const ToolRun r = render(script, 4, 3.2,
        { "--test-deck", "1=" + sine + ",120", "--test-deck", "2=" + sine + ",120", "--test-deck", "3=" + sine + ",120",
            "--test-deck", "4=" + sine + ",120" });
    ASSERT_EQ(r.exitCode, 0) << r.errors.toStdString();
    const QJsonObject realtime = r.json["realtime"].toObject();
    for (const char* count : { "allocations", "frees", "lockWaits", "logCalls" })
        EXPECT_EQ(realtime[count].toDouble(), 0.0) << count;
    const QJsonObject recorder = r.json["recorder"].toObject();
    EXPECT_NEAR(recorder["recordedSeconds"].toDouble(), 3.0, 0.03);
    EXPECT_TRUE(recorder["errors"].toArray().isEmpty());
    const QJsonObject decks = r.json["decks"].toObject();
    for (int d = 1; d <= 4; ++d)
        EXPECT_EQ(decks[QString::number(d)].toObject()["faults"].toInt(), 0) << d;
    EXPECT_EQ(decks["4"].toObject()["inRampDown"].toArray().size(), 2) << "deck 4 braked to rest";
    // Deck 1 came back to where its play from beat 8 leads after the scratch.
    EXPECT_NEAR(decks["1"].toObject()["beat"].toDouble(), 8.0 + 3.2 * 2.0, 0.05);
}

TEST_F(EngineToolBlocks, RefusesActionsThatDoNotFit)
{
    for (const char* line : { "at 0 record start", "at 0 record start a.wav limit 10",
             "at 0 record start a.wav limit 44", "at 0 record start a.wav throttle 0",
             "at 0 record start a.wav throttle 101", "at 0 record start a.wav stall stall", "at 0 metronome on 2",
             "at 0 metronome on", "at 0 djfx 2 delay 1", "at 0 djfx 1 flanger 1", "at 0 djfx 1 delay 0",
             "at 0 djfx 1 reverb nan", "at 0 zone", "at 0 record rewind" }) {
        const ToolRun r = render(QString::fromLatin1(line) + "\n", 1, 0.5);
        EXPECT_EQ(r.exitCode, 2) << line;
    }
    // A recording outside the output folder is not done.
    const ToolRun outside = render("at 0 record start ../escape.wav\n", 1, 0.5);
    EXPECT_EQ(outside.exitCode, 1);
    EXPECT_FALSE(QFile::exists(folder.filePath("escape.wav")));
}

} // namespace
