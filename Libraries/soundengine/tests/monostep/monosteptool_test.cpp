// enginetool part drives the mono step sequencer: key 36 plays the starter
// pattern's eighths with their releases a sixteenth later on exact frames
// whatever the rate and block split, a pattern block handed over as a data
// line plays from its next step, and a paced run under a busy editor keeps
// the audio thread free of allocations, lock waits and log calls.
#include "testsupport/besideprogram.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

#ifndef ULVO_ENGINETOOL_PATH
#error "the build names enginetool"
#endif

namespace
{

struct MonoRun {
    int exitCode = -1;
    QByteArray err;
    QJsonObject json;
    std::vector<std::pair<long, int>> notes;
    std::vector<std::pair<long, int>> releases;
};

QString hexOfInts(std::initializer_list<int> values)
{
    QByteArray bytes;
    for (const int v : values) {
        for (int b = 0; b < 4; ++b)
            bytes.append(static_cast<char>((static_cast<unsigned>(v) >> (8 * b)) & 0xFF));
    }
    return QString::fromLatin1(bytes.toHex());
}

MonoRun runMono(
    const QTemporaryDir& dir, int rate, int block, const QString& events, double seconds, const QStringList& extra = {})
{
    QFile file(dir.filePath("events.txt"));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(events.toUtf8());
    file.close();
    QProcess process;
    const QStringList args { "part", "MonoStepSequencer", "--rate", QString::number(rate), "--block",
        QString::number(block), "--tempo", "120", "--seconds", QString::number(seconds), "--events",
        dir.filePath("events.txt"), "--records", dir.filePath("records.jsonl"), "--json" };
    process.start(testsupport::besideProgram(ULVO_ENGINETOOL_PATH), args + extra);
    EXPECT_TRUE(process.waitForFinished(60000));
    MonoRun r;
    r.exitCode = process.exitCode();
    r.err = process.readAllStandardError();
    r.json = QJsonDocument::fromJson(process.readAllStandardOutput()).object();
    QFile records(dir.filePath("records.jsonl"));
    if (records.open(QIODevice::ReadOnly)) {
        std::vector<QJsonObject> lines;
        for (const QByteArray& line : records.readAll().split('\n')) {
            if (!line.isEmpty())
                lines.push_back(QJsonDocument::fromJson(line).object());
        }
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const QJsonObject& record = lines[i];
            const auto at
                = std::make_pair(static_cast<long>(record.value("frame").toDouble()), record.value("note").toInt());
            if (record.value("kind").toInt() == 0x10) {
                r.notes.push_back(at);
            } else if (record.value("kind").toInt() == 0x80) {
                // The note-off sent just before a note of its own pitch is not a release.
                const bool beforeNote = i + 1 < lines.size() && lines[i + 1].value("kind").toInt() == 0x10
                    && lines[i + 1].value("note").toInt() == at.second
                    && static_cast<long>(lines[i + 1].value("frame").toDouble()) == at.first;
                if (!beforeNote)
                    r.releases.push_back(at);
            }
        }
    }
    return r;
}

TEST(MonoStepTool, KeyThirtySixPlaysEighthsOnExactFrames)
{
    QTemporaryDir dir;
    for (const auto& [rate, block] :
        { std::pair<int, int> { 48000, 256 }, { 48000, 1000 }, { 48000, 64 }, { 44100, 256 } }) {
        const MonoRun r = runMono(dir, rate, block, QStringLiteral("at 0 part 0 note 36 100\n"), 2.0);
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        std::vector<std::pair<long, int>> notes;
        std::vector<std::pair<long, int>> releases;
        const long eighth = rate / 4;
        for (long k = 0; k < 8; ++k) {
            notes.emplace_back(k * eighth, 24);
            releases.emplace_back(k * eighth + eighth / 2, 24);
        }
        EXPECT_EQ(r.notes, notes) << rate << " " << block;
        EXPECT_EQ(r.releases, releases) << rate << " " << block;
    }
}

// An edit command (a mouse-down and mouse-up on step 4 of lane 1) given as data lines: the
// step sounds from its turn on, the rest already waiting for step 2 stays a rest.
TEST(MonoStepTool, AnEditCommandLineTogglesAStepThatPlaysFromItsTurn)
{
    QTemporaryDir dir;
    const QString events
        = QStringLiteral("at 0 part 0 note 36 100\nat 0.1 part 0 data edit %1\nat 0.1 part 0 data 60 %2\n")
              .arg(hexOfInts({ 3, 82, 25 }), hexOfInts({ 0, 0, 0 }));
    const MonoRun r = runMono(dir, 48000, 256, events, 0.55);
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(r.notes, (std::vector<std::pair<long, int>> { { 0, 24 }, { 12000, 24 }, { 18000, 24 }, { 24000, 24 } }));
}

// --realtime: the render paced on a thread of its own while the calling
// thread replays pattern blocks, Latch changes, step toggles and loop drags.
TEST(MonoStepTool, RealtimeControlWhileItPlays)
{
    QTemporaryDir dir;
    {
        const MonoRun once = runMono(dir, 48000, 256, {}, 0.1, { "--get", "26=" + dir.filePath("pattern.bin") });
        ASSERT_EQ(once.exitCode, 0) << once.err.toStdString();
    }
    QString lines = QStringLiteral("at 0 part 0 note 36 100\n");
    for (int k = 1; k < 40; ++k) {
        const double t = 0.04 * k;
        switch (k % 4) {
        case 0:
            lines += QStringLiteral("at %1 part 0 param Latch %2\n").arg(t).arg(k % 8 == 0 ? 0 : 1);
            break;
        case 1:
            lines += QStringLiteral("at %1 part 0 data Patt%2 @%3\n")
                         .arg(t)
                         .arg(k % 12 + 1)
                         .arg(dir.filePath("pattern.bin"));
            break;
        case 2:
            lines += QStringLiteral("at %1 part 0 data edit %2\nat %1 part 0 data edit %3\n")
                         .arg(t)
                         .arg(hexOfInts({ 3, 26 * (k % 16) + 4, 25 }), hexOfInts({ 0, 0, 0 }));
            break;
        default:
            lines += QStringLiteral("at %1 part 0 data edit %2\nat %1 part 0 data edit %3\nat %1 part 0 note %4 90\n")
                         .arg(t)
                         .arg(hexOfInts({ 3, 414, 10 }), hexOfInts({ 1, 26 * (k % 10 + 3), 10 }))
                         .arg(36 + k % 2);
            break;
        }
    }
    const MonoRun r = runMono(dir, 48000, 256, lines, 1.8, { "--realtime" });
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QJsonObject realtime = r.json.value("realtime").toObject();
    EXPECT_EQ(realtime.value("allocations").toDouble(), 0.0);
    EXPECT_EQ(realtime.value("lockWaits").toDouble(), 0.0);
    EXPECT_EQ(realtime.value("logCalls").toDouble(), 0.0);
    EXPECT_FALSE(r.notes.empty());
    for (const auto& note : r.notes)
        EXPECT_LE(note.second, 127);
}

} // namespace
