// enginetool part renders the sampler deck's layout: a 100 BPM loop loaded
// fresh on pad 1 plays on the 120 BPM grid over six output channels, in a
// grain mode, in the time-stretch kit's mode and repitched, and a file longer
// than 45 s is refused.
#include "testsupport/besideprogram.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#ifndef ULVO_ENGINETOOL_PATH
#error "the build names enginetool"
#endif

namespace
{

constexpr const char* kLayout = "DJSampler,DJStretcher*16,DJDualFilter*4";

bool run(const QString& program, const QStringList& arguments, QByteArray* out = nullptr)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(60000))
        return false;
    if (out)
        *out = process.readAllStandardOutput();
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

QJsonObject playDeck(const QTemporaryDir& dir, const QString& sample, const QString& wav, const QString& first = {})
{
    QFile events(dir.filePath("events.txt"));
    EXPECT_TRUE(events.open(QIODevice::WriteOnly));
    events.write(first.toUtf8());
    events.write(QStringLiteral("at 0 part 0 data 316 text:%1\nat 0.05 part 0 param Play1 1\n").arg(sample).toUtf8());
    events.close();
    QByteArray out;
    EXPECT_TRUE(run(testsupport::besideProgram(ULVO_ENGINETOOL_PATH),
        { "part", kLayout, "--rate", "44100", "--tempo", "120", "--seconds", "16.1", "--events",
            dir.filePath("events.txt"), "--out", wav, "--json" },
        &out));
    return QJsonDocument::fromJson(out).object();
}

} // namespace

TEST(SamplerDeckTool, PlaysA100BpmLoopOnThe120BpmGridOverSixChannels)
{
    QTemporaryDir dir;
    // Two bars of 100 BPM: a 5 ms click every 0.6 s.
    ASSERT_TRUE(run("sox",
        { "-n", "-r", "44100", "-c", "1", "-b", "16", dir.filePath("loop.wav"), "synth", "0.005", "sine", "2000", "pad",
            "0", "0.595", "repeat", "7" }));
    // Pad 1 is part 1; its mode is set before the load, whose idle pass builds a kit instance.
    const struct {
        const char* name;
        const char* first;
    } modes[] = { { "Drum/Perc", "" }, { "ElastiquePro", "at 0 part 1 param UserMode 0.3333\n" },
        { "Repitch", "at 0 part 1 param UserMode 0\n" } };
    for (const auto& mode : modes) {
        SCOPED_TRACE(mode.name);
        const QJsonObject json = playDeck(dir, dir.filePath("loop.wav"), dir.filePath("out.wav"), mode.first);
        EXPECT_EQ(json.value("channels").toInt(), 6);
        EXPECT_EQ(json.value("dataAccepted").toArray().at(0).toBool(), true);
        const QJsonObject realtime = json.value("realtime").toObject();
        EXPECT_EQ(realtime.value("allocations").toInt(), 0);
        EXPECT_EQ(realtime.value("lockWaits").toInt(), 0);

        ASSERT_TRUE(run("sox",
            { dir.filePath("out.wav"), "-t", "raw", "-e", "float", "-b", "32", dir.filePath("fx.raw"), "remix", "1" }));
        QFile raw(dir.filePath("fx.raw"));
        ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
        const QByteArray bytes = raw.readAll();
        std::vector<float> fx(static_cast<std::size_t>(bytes.size()) / 4);
        std::memcpy(fx.data(), bytes.constData(), fx.size() * 4);
        std::vector<long> onsets;
        long quiet = 100000;
        for (std::size_t i = 0; i < fx.size(); ++i) {
            const bool loud = std::fabs(fx[i]) > 0.1f;
            if (loud && quiet > 2000)
                onsets.push_back(static_cast<long>(i));
            quiet = loud ? 0 : quiet + 1;
        }
        // Eight bars at 120 BPM: 32 beats after the start, each within 10 ms of the grid.
        ASSERT_GE(onsets.size(), 30u);
        for (long onset : onsets) {
            const double beats = onset / 22050.0;
            EXPECT_LT(std::fabs(beats - std::round(beats)) * 22050.0, 441.0) << "onset at frame " << onset;
        }
    }
}

TEST(SamplerDeckTool, RefusesAFileLongerThan45Seconds)
{
    QTemporaryDir dir;
    ASSERT_TRUE(run("sox",
        { "-n", "-r", "8000", "-c", "1", "-b", "16", dir.filePath("long.wav"), "synth", "46", "sine", "440", "vol",
            "0.1" }));
    const QJsonObject json = playDeck(dir, dir.filePath("long.wav"), dir.filePath("out.wav"));
    EXPECT_EQ(json.value("dataAccepted").toArray().at(0).toBool(), false);
    EXPECT_EQ(json.value("peak").toArray().at(0).toDouble(), 0.0);
}
