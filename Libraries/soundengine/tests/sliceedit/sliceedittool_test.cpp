// enginetool part drives the slice sequencer's editor: edit records and the
// host's slice notices sent as data lines change what the variation plays
// (its triggers in --records), leave an undo step (--models), and refused
// records and notices change nothing.
#include "testsupport/besideprogram.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#ifndef ULVO_ENGINETOOL_PATH
#error "the build names enginetool"
#endif

namespace
{

// Slices 0..3 at beats 0..3 at the default level, a 4-beat loop.
QByteArray variationChunk()
{
    QByteArray out;
    const std::int32_t n = 4;
    const float loopEnd = 4.0f;
    out.append(reinterpret_cast<const char*>(&n), 4);
    out.append(reinterpret_cast<const char*>(&loopEnd), 4);
    for (int i = 0; i < n; ++i) {
        const float position = static_cast<float>(i);
        const std::int32_t words[3] = { i, 0, 0 };
        const float attributes[5] = { 0.78f, 0.0f, 0.0f, 1.0f, 1.0f };
        const std::int32_t spare[3] = { 0, 0, 0 };
        out.append(reinterpret_cast<const char*>(&position), 4);
        out.append(reinterpret_cast<const char*>(words), 12);
        out.append(reinterpret_cast<const char*>(attributes), 20);
        out.append(reinterpret_cast<const char*>(spare), 12);
    }
    const float loopStart = 0.0f;
    out.append(reinterpret_cast<const char*>(&loopStart), 4);
    return out;
}

// An edit record (data 79) as the hex payload of a data line.
QString editRecord(std::int32_t command, std::int32_t index, float value = 0.0f, float second = 0.0f,
    std::int32_t flags = 0, int bytes = 20)
{
    unsigned char record[20];
    std::memcpy(record, &command, 4);
    std::memcpy(record + 4, &index, 4);
    std::memcpy(record + 8, &value, 4);
    std::memcpy(record + 12, &second, 4);
    std::memcpy(record + 16, &flags, 4);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(record), bytes).toHex());
}

struct ToolRun {
    int exitCode = -1;
    QJsonObject json;
    QByteArray err;
    std::vector<std::pair<long, int>> triggers; // frame, note
};

ToolRun run(const QTemporaryDir& dir, const QString& edits)
{
    QFile chunk(dir.filePath("variation.bin"));
    EXPECT_TRUE(chunk.open(QIODevice::WriteOnly));
    chunk.write(variationChunk());
    chunk.close();
    QFile events(dir.filePath("events.txt"));
    EXPECT_TRUE(events.open(QIODevice::WriteOnly));
    events.write(QStringLiteral("at 0 part 0 data VARIATION1 @%1\nat 0 part 0 param AutoGrid 0.5\n")
                     .arg(dir.filePath("variation.bin"))
                     .toUtf8());
    events.write(edits.toUtf8());
    events.write("at 0 part 0 note 36 100\n");
    events.close();
    QProcess process;
    const QStringList args { "part", "SliceSequencer", "--rate", "48000", "--block", "256", "--tempo", "120",
        "--seconds", "1.9", "--events", dir.filePath("events.txt"), "--records", dir.filePath("records.jsonl"),
        "--json", "--models" };
    process.start(testsupport::besideProgram(ULVO_ENGINETOOL_PATH), args);
    EXPECT_TRUE(process.waitForFinished(60000));
    ToolRun r;
    r.exitCode = process.exitCode();
    r.json = QJsonDocument::fromJson(process.readAllStandardOutput()).object();
    r.err = process.readAllStandardError();
    QFile records(dir.filePath("records.jsonl"));
    if (records.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : records.readAll().split('\n')) {
            const QJsonObject record = QJsonDocument::fromJson(line).object();
            if (record.value("kind").toInt() == 0x60)
                r.triggers.emplace_back(
                    static_cast<long>(record.value("frame").toDouble()), record.value("note").toInt());
        }
    }
    return r;
}

QJsonObject undoOf(const ToolRun& r)
{
    const QJsonArray models = r.json.value("models").toArray();
    return models.isEmpty() ? QJsonObject {} : models[0].toObject().value("undo").toObject();
}

using Triggers = std::vector<std::pair<long, int>>;

TEST(SliceEditTool, AMoveAnAddAndADeletedSlicePlayAsEdited)
{
    QTemporaryDir dir;
    // Event 1 moved by 0.3 beats on the 1/16 grid lands on 1.25; a new event
    // of slice 5 at 2.06 lands on 2.0 and replaces slice 2 there; the host
    // then removes slice 3, so slice 5 plays as 4. 24,000 frames a beat.
    const QString edits
        = QStringLiteral("at 0 part 0 data 79 %1\nat 0 part 0 data 79 %2\nat 0 part 0 data 79 %3\n"
                         "at 0 part 0 data 79 %4\nat 0 part 0 data dels i32:3\n")
              .arg(editRecord(0, 1), editRecord(1, 1, 0.3f, 1.0f), editRecord(13, 0), editRecord(4, 0, 2.06f, 5.0f));
    const ToolRun r = run(dir, edits);
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(r.triggers, (Triggers { { 0, 48 }, { 30000, 49 }, { 48000, 52 } }));
    EXPECT_TRUE(undoOf(r).value("undoAvailable").toBool());
    EXPECT_FALSE(undoOf(r).value("redoAvailable").toBool());
    EXPECT_EQ(r.json.value("models").toArray()[0].toObject().value("selectedEvent").toInt(), 1);
}

TEST(SliceEditTool, RefusedRecordsAndNoticesChangeNothing)
{
    QTemporaryDir dir;
    const QString edits
        = QStringLiteral("at 0 part 0 data 79 %1\nat 0 part 0 data 79 %2\nat 0 part 0 data adds f32:300,1\n"
                         "at 0 part 0 data dels i32:500\nat 0 part 0 data movs f32:1\n")
              .arg(editRecord(5, 0, 0.0f, 0.0f, 0, 15), editRecord(5, 500));
    const ToolRun r = run(dir, edits);
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(r.triggers, (Triggers { { 0, 48 }, { 24000, 49 }, { 48000, 50 }, { 72000, 51 } }));
    EXPECT_FALSE(undoOf(r).value("undoAvailable").toBool());
}

} // namespace
