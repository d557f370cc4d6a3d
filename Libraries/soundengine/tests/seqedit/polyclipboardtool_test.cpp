// The poly step sequencer's clipboard commands through enginetool part: command
// records (data 119) copying lane 0 onto lane 3 while the pattern plays; the
// pasted lane sounds from the paste on, and the undo line takes it away again.
#include "testsupport/besideprogram.h"

#include <QByteArray>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#ifndef ULVO_ENGINETOOL_PATH
#error "the build names enginetool"
#endif

namespace polyclipboardtooltest
{

// A command record line at `seconds`: code, a, b as three int32 in hex.
QString commandLine(double seconds, std::int32_t code)
{
    const std::int32_t record[3] = { code, 0, 0 };
    QByteArray bytes(sizeof record, '\0');
    std::memcpy(bytes.data(), record, sizeof record);
    return QStringLiteral("at %1 data 119 %2\n").arg(seconds).arg(QString::fromLatin1(bytes.toHex()));
}

TEST(PolyClipboardTool, APastedLaneSoundsFromThePasteUntilItsUndo)
{
    // Re-initialised with a one-beat loop: every pattern holds a note at step 0 of lane 0.
    QString events = QStringLiteral("at 0 data 140 f32:1\nat 0 data 131 i32:1\n");
    for (const std::int32_t code : { 47, 4, 50, 7 }) // select lane 0, copy, select lane 3, paste
        events += commandLine(1.0, code);
    events += QStringLiteral("at 2.1 undo\n");

    QTemporaryDir dir;
    QFile file(dir.filePath("events.txt"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(events.toUtf8());
    file.close();
    QProcess process;
    process.start(testsupport::besideProgram(ULVO_ENGINETOOL_PATH),
        { "part", "PolyStepSequencer", "--rate", "48000", "--block", "256", "--tempo", "120", "--transport", "on",
            "--seconds", "3.5", "--events", dir.filePath("events.txt"), "--json" });
    ASSERT_TRUE(process.waitForFinished(60000));
    ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    const QJsonObject json = QJsonDocument::fromJson(process.readAllStandardOutput()).object();

    std::vector<long> lane0;
    std::vector<long> lane3;
    for (const QJsonValue& v : json.value("midiOut").toArray()) {
        const QJsonObject m = v.toObject();
        const int note = m.value("note").toInt(-1);
        const long frame = static_cast<long>(m.value("frame").toDouble());
        if (note == 48)
            lane0.push_back(frame);
        else if (note == 51)
            lane3.push_back(frame);
    }
    EXPECT_GE(lane0.size(), 6u); // a beat (24,000 frames) apart all along
    // The paste at 1 s (frame 48,000) sounds on every beat until the undo at 2.1 s.
    EXPECT_EQ(lane3, (std::vector<long> { 48000, 72000, 96000 }));
    const QJsonArray undo = json.value("undo").toArray();
    ASSERT_EQ(undo.size(), 1);
    EXPECT_TRUE(undo.at(0).toObject().value("available").toBool());
    for (const QJsonValue& d : json.value("dataAccepted").toArray())
        EXPECT_TRUE(d.toBool());
}

} // namespace polyclipboardtooltest
