// The small MIDI parts through enginetool part: the sustain resonance's
// record at its frame for every rate and block split, from plain notes and
// from engine records; the tuning scales retuning notes by a scale file the
// test writes, named by its path or by a folder token.
#include "../parttooltest.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

#ifndef ULVO_ENGINETOOL_PATH
#error "the build names enginetool"
#endif

namespace
{

// The lines of a --records file.
std::vector<QJsonObject> readRecords(const QString& path)
{
    std::vector<QJsonObject> out;
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << qPrintable(path);
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (!line.trimmed().isEmpty())
            out.push_back(QJsonDocument::fromJson(line).object());
    }
    return out;
}

// The part rendered over `events` with its recording child; what reached the child.
std::vector<QJsonObject> runRecorded(const QStringList& arguments, const QString& events, QJsonObject* json = nullptr)
{
    QTemporaryDir dir;
    EXPECT_TRUE(dir.isValid());
    const QString records = dir.filePath("records.jsonl");
    const QJsonObject result = parttool::runPartJson(
        arguments + QStringList { "--events", parttool::writeEvents(dir, events), "--records", records, "--json" });
    if (json)
        *json = result;
    return readRecords(records);
}

TEST(SmallMidiTool, TheSustainPedalASecondAfterKey60Gives99At0892)
{
    struct Run {
        const char* rate;
        const char* block;
        long pedalFrame;
        const char* key; // a plain note, or the engine's note record
    };
    const Run runs[] = {
        { "48000", "256", 48000, "at 0 note 60 100" },
        { "48000", "100", 48000, "at 0 record 103C640000000000000000000000803F" },
        { "44100", "512", 44100, "at 0 note 60 100" },
        { "96000", "333", 96000, "at 0 record 103C640000000000000000000000803F" },
    };
    for (const Run& run : runs) {
        QJsonObject json;
        const auto records = runRecorded(
            { "SustainResonance", "--rate", run.rate, "--block", run.block, "--tempo", "120", "--seconds", "2" },
            QString::fromLatin1(run.key) + "\nat 1.0 cc 64 127\nat 1.5 cc 64 0\n", &json);
        std::vector<QJsonObject> notes;
        std::vector<std::array<int, 3>> controls; // frame, controller, value
        for (const QJsonObject& r : records) {
            if (r.value("kind").toInt() == 0x10)
                notes.push_back(r);
            else if ((r.value("kind").toInt() & 0xF0) == 0xB0)
                controls.push_back({ r.value("frame").toInt(), r.value("note").toInt(), r.value("velocity").toInt() });
        }
        ASSERT_EQ(notes.size(), 1u) << run.rate << "/" << run.block;
        EXPECT_EQ(notes[0].value("frame").toInt(), run.pedalFrame);
        EXPECT_EQ(notes[0].value("note").toInt(), 60);
        EXPECT_EQ(notes[0].value("velocity").toInt(), 99);
        EXPECT_NEAR(notes[0].value("level").toDouble(), 0.892, 0.001) << run.rate << "/" << run.block;
        const int release = static_cast<int>(run.pedalFrame * 3 / 2);
        EXPECT_EQ(controls,
            (std::vector<std::array<int, 3>> {
                { static_cast<int>(run.pedalFrame), 64, 127 }, { release, 123, 0 }, { release, 64, 0 } }));
        parttool::expectCleanRealtime(json);
    }
}

TEST(SmallMidiTool, TheTuningScalesLoadAScaleFileByPathOrToken)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile scale(dir.filePath("quarter.scl"));
    ASSERT_TRUE(scale.open(QIODevice::WriteOnly));
    scale.write("! quarter.scl\nQuarter tones\n 4\n 100.0\n 250.0\n 300.0\n 2/1\n");
    scale.close();
    const QString events = "at 0.01 note 62 100\nat 0.02 note 61 100\nat 0.03 get 7\nat 0.03 get 12\n";
    struct Run {
        QString path;
        QStringList extra;
        bool loads;
    };
    const Run runs[] = {
        { dir.filePath("quarter.scl"), {}, true },
        { "$ImportedAudio/quarter.scl", { "--path-var", "ImportedAudio=" + dir.path() }, true },
        { "$ImportedAudio/../quarter.scl", { "--path-var", "ImportedAudio=" + dir.path() },
            false }, // leaves its folder
        { dir.filePath("missing.scl"), {}, false },
    };
    for (const Run& run : runs) {
        QJsonObject json;
        const auto records = runRecorded(
            QStringList { "TuningScales", "--rate", "44100", "--seconds", "0.05", "--data", "10=text:" + run.path }
                + run.extra,
            events, &json);
        const QJsonArray accepted = json.value("dataAccepted").toArray();
        ASSERT_EQ(accepted.size(), 1) << qPrintable(run.path);
        EXPECT_EQ(accepted.at(0).toBool(), run.loads) << qPrintable(run.path);
        std::vector<std::array<double, 3>> notes; // note, transpose, pitch
        for (const QJsonObject& r : records) {
            if (r.value("kind").toInt() == 0x10)
                notes.push_back(
                    { r.value("note").toDouble(), r.value("transpose").toDouble(), r.value("pitch").toDouble() });
        }
        // Step 2 of the file is a quarter tone up (+0.5: one semitone, less a half); without
        // it the default scale leaves D and pulls C# down to C.
        const std::vector<std::array<double, 3>> expected = run.loads
            ? std::vector<std::array<double, 3>> { { 62, 1, -0.5 }, { 61, 0, 0 } }
            : std::vector<std::array<double, 3>> { { 62, 0, 0 }, { 61, -1, 0 } };
        EXPECT_EQ(notes, expected) << qPrintable(run.path);
        const QJsonArray gets = json.value("gets").toArray();
        ASSERT_EQ(gets.size(), 2);
        EXPECT_EQ(gets.at(0).toObject().value("text").toString(), run.loads ? "Quarter tones" : "");
        EXPECT_NEAR(
            gets.at(1).toObject().value("floats").toArray().at(0).toDouble(), run.loads ? 3.0 / 127.0 : 0.086, 1e-6);
        parttool::expectCleanRealtime(json);
    }
}

} // namespace
