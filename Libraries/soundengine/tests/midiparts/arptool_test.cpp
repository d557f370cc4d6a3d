// The arpeggiator through enginetool part: a chord from an events file,
// the notes it makes read from the JSON's midiOut.
#include "testsupport/besideprogram.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <cstring>

#include <gtest/gtest.h>

#ifndef ULVO_ENGINETOOL_PATH
#error "the build names enginetool"
#endif

namespace
{

QJsonObject runPart(const QStringList& arguments)
{
    QProcess process;
    process.start(testsupport::besideProgram(ULVO_ENGINETOOL_PATH),
        QStringList { "part" } + arguments + QStringList { "--json" });
    EXPECT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().constData();
    return QJsonDocument::fromJson(process.readAllStandardOutput()).object();
}

struct NoteOn {
    long frame;
    int note;
};

std::vector<NoteOn> noteOns(const QJsonObject& result)
{
    std::vector<NoteOn> out;
    for (const QJsonValue& v : result.value("midiOut").toArray()) {
        const QJsonObject m = v.toObject();
        if (m.value("kind").toInt() == 0x10)
            out.push_back({ static_cast<long>(m.value("frame").toDouble()), m.value("note").toInt() });
    }
    return out;
}

TEST(ArpeggiatorTool, ChordFromAnEventsFilePlaysUpAndUpAndDown)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString events = dir.filePath("chord.ev");
    QFile file(events);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("at 0 note 60 100\nat 0 note 64 100\nat 0 note 67 100\n");
    file.close();

    struct Case {
        const char* mode;
        std::vector<int> expected;
    };
    const std::vector<Case> cases = {
        { "0", { 60, 64, 67, 72, 76, 79, 60 } },
        { "text:Up and Down", { 60, 64, 67, 72, 76, 79, 76, 72, 67, 64, 60, 64 } },
    };
    for (const Case& c : cases) {
        const QJsonObject result = runPart({ "Arpeggiator", "--rate", "44100", "--tempo", "120", "--seconds", "2",
            "--events", events, "--param", QString("Mode=") + c.mode, "--param", "Octaves=text:2" });
        // The start's sustain off and all notes off come first (sent while the tool applies the events).
        const QJsonArray out = result.value("midiOut").toArray();
        ASSERT_GE(out.size(), 2);
        EXPECT_EQ(out.at(0).toObject().value("hex").toString(), "b04000");
        EXPECT_EQ(out.at(1).toObject().value("hex").toString(), "b07b00");
        const std::vector<NoteOn> ons = noteOns(result);
        ASSERT_GE(ons.size(), c.expected.size()) << c.mode;
        for (std::size_t k = 0; k < c.expected.size(); ++k) {
            EXPECT_EQ(ons[k].note, c.expected[k]) << c.mode << " " << k;
            EXPECT_EQ(ons[k].frame, 5512 * static_cast<long>(k)) << c.mode << " " << k;
        }
        const QJsonObject realtime = result.value("realtime").toObject();
        EXPECT_EQ(realtime.value("allocations").toDouble(), 0.0);
        EXPECT_EQ(realtime.value("lockWaits").toDouble(), 0.0);
        EXPECT_EQ(realtime.value("logCalls").toDouble(), 0.0);
    }
}

TEST(ArpeggiatorTool, GetWritesADataBlockToAFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString events = dir.filePath("one.ev");
    QFile file(events);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("at 0 note 60 100\n");
    file.close();
    // Five steps in 0.6 s at 1/16 notes and 120 BPM (every 5512 frames): the counter reads 4.
    const QString block = dir.filePath("counter.bin");
    const QJsonObject result
        = runPart({ "Arpeggiator", "--seconds", "0.6", "--events", events, "--get", "17=" + block });
    QFile written(block);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QByteArray bytes = written.readAll();
    ASSERT_EQ(bytes.size(), 4);
    std::int32_t counter = -1;
    std::memcpy(&counter, bytes.constData(), 4);
    EXPECT_EQ(counter, 4);
    EXPECT_EQ(result.value("gets").toArray().at(0).toObject().value("file").toString(), block);

    // A parameter has no block, and an unwritable path fails the run.
    for (const QString& get :
        { QString("Mode=") + dir.filePath("mode.bin"), QString("17=") + dir.filePath("no/such/x") }) {
        QProcess process;
        process.start(testsupport::besideProgram(ULVO_ENGINETOOL_PATH),
            { "part", "Arpeggiator", "--seconds", "0.1", "--get", get, "--json" });
        ASSERT_TRUE(process.waitForFinished(60000));
        EXPECT_NE(process.exitCode(), 0) << qPrintable(get);
    }
}

} // namespace
