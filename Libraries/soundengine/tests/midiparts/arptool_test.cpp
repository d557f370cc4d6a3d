// The arpeggiator through enginetool part: a chord from an events file,
// the notes it makes read from the JSON's midiOut.
#include "testsupport/besideprogram.h"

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

} // namespace
