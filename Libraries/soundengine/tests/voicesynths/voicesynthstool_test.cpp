// The voice synths through the one part renderer, enginetool part, measured
// by a Goertzel scan in python.
#include "soundengine/framework/zqnoteon.h"
#include "../parttooltest.h"
#include "testsupport/besideprogram.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#ifndef ULVO_ENGINETOOL_PATH
#error "the build names enginetool"
#endif

namespace
{

using parttool::expectCleanRealtime;
using parttool::writeEvents;

// An events-file line starting the engine's note record for `note`.
QString noteRecord(double seconds, int note, int velocity, int keyOffset = 0)
{
    ZqNoteOn record = ZqNoteOn::fromMidi(note, velocity);
    record.keyOffset = keyOffset;
    const QByteArray bytes(reinterpret_cast<const char*>(record.bytes()), ZqNoteOn::kBytes);
    return QStringLiteral("at %1 record %2\n").arg(seconds).arg(QString::fromLatin1(bytes.toHex()));
}

using parttool::runPart;
using parttool::ToolRun;

using parttool::pitchOf;

} // namespace

TEST(VoiceSynthsTool, SuperAnalogNote60SoundsAtMiddleC)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString events = writeEvents(dir, noteRecord(0.0, 60, 100));
    for (const int rate : { 44100, 48000 }) {
        const QString wav = dir.filePath(QStringLiteral("superanalog%1.wav").arg(rate));
        // Detune 0: all saws at the centre period, so one clean pitch.
        const ToolRun run = runPart({ "SuperAnalog", "--rate", QString::number(rate), "--seconds", "0.8", "--events",
            events, "--param", "Detune=0", "--out", wav, "--json" });
        ASSERT_EQ(run.exitCode, 0);
        expectCleanRealtime(run.json);
        EXPECT_GT(run.json.value("rms").toArray().at(0).toDouble(), 0.001);
        EXPECT_NEAR(pitchOf(wav, 200.0, 320.0), 261.63, 261.63 * 0.005) << rate;
    }
}

TEST(VoiceSynthsTool, PartinfoListsTheThreeOwnParametersOf196)
{
    QProcess process;
    process.start(testsupport::besideProgram(ULVO_ENGINETOOL_PATH), { "partinfo", "SuperAnalog", "--json" });
    ASSERT_TRUE(process.waitForFinished(30000));
    ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().constData();
    const QJsonObject info = QJsonDocument::fromJson(process.readAllStandardOutput()).object();
    EXPECT_EQ(info.value("category").toInt(), 2);
    const QJsonArray entries = info.value("entries").toArray();
    ASSERT_GE(entries.size(), 3);
    EXPECT_EQ(entries.at(0).toObject().value("name").toString(), "Detune");
    EXPECT_DOUBLE_EQ(entries.at(0).toObject().value("default").toDouble(), 0.5);
    EXPECT_EQ(entries.at(1).toObject().value("name").toString(), "Shape");
    EXPECT_EQ(entries.at(2).toObject().value("name").toString(), "Sub");
}

TEST(VoiceSynthsTool, SamplerPlaysAMappedSampleAtTheKeysPitch)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString sample = dir.filePath("a440.wav");
    QProcess sox;
    sox.start("sox", { "-n", "-r", "44100", "-b", "16", "-c", "1", sample, "synth", "2", "sine", "440", "vol", "0.5" });
    ASSERT_TRUE(sox.waitForFinished(30000));
    ASSERT_EQ(sox.exitCode(), 0) << sox.readAllStandardError().constData();
    const QString map = dir.filePath("a440.sfz");
    {
        QFile file(map);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("<region> sample=a440.wav pitch_keycenter=60\n");
    }
    struct Case {
        int key;
        double hz;
    };
    for (const int rate : { 44100, 48000 }) {
        for (const Case c : { Case { 60, 440.0 }, Case { 72, 880.0 } }) {
            const QString events = writeEvents(dir, noteRecord(0.0, c.key, 100));
            const QString wav = dir.filePath(QStringLiteral("sampler%1-%2.wav").arg(rate).arg(c.key));
            const ToolRun run = runPart({ "Sampler", "--rate", QString::number(rate), "--seconds", "0.8", "--data",
                "195=text:" + map, "--events", events, "--out", wav, "--json" });
            ASSERT_EQ(run.exitCode, 0);
            EXPECT_TRUE(run.json.value("dataAccepted").toArray().at(0).toBool());
            expectCleanRealtime(run.json);
            EXPECT_NEAR(pitchOf(wav, c.hz * 0.8, c.hz * 1.2), c.hz, c.hz * 0.005) << rate << " " << c.key;
        }
    }
}
