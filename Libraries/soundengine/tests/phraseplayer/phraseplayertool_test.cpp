// The phrase player through enginetool part: a one-bar phrase from a MIDI
// file the test writes, two held keys, the records at their frames for
// several block splits.
#include "soundengine/framework/smf.h"
#include "testsupport/besideprogram.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <array>
#include <vector>

#ifndef ULVO_ENGINETOOL_PATH
#error "the build names enginetool"
#endif

namespace
{

TEST(PhrasePlayerTool, TwoKeysPlayTheirCopiesAtTheirFrames)
{
    WriteSMF writer(4096);
    writer.init("phrase", nullptr, 480);
    writer.nextTrack("notes");
    writer.event(0x90, 60, 100);
    writer.addTime(1.0);
    writer.event(0x80, 60, 0);
    long size = 0;
    const std::uint8_t* image = writer.getFile(size);
    ASSERT_NE(image, nullptr);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile file(dir.filePath("phrase.mid"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(reinterpret_cast<const char*>(image), size);
    file.close();
    QFile events(dir.filePath("keys.ev"));
    ASSERT_TRUE(events.open(QIODevice::WriteOnly));
    events.write("at 0 note 36 100\nat 0 note 40 100\n");
    events.close();

    // 120 BPM at 48 kHz: 24000 frames a beat, the bar 96000.
    for (const char* block : { "256", "1000" }) {
        QProcess process;
        process.start(testsupport::besideProgram(ULVO_ENGINETOOL_PATH),
            QStringList { "part", "PhrasePlayer", "--rate", "48000", "--block", block, "--seconds", "2.5", "--data",
                "5=@" + file.fileName(), "--events", events.fileName(), "--records", dir.filePath("records.jsonl"),
                "--json" });
        ASSERT_TRUE(process.waitForFinished(60000));
        ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().constData();
        const QJsonObject result = QJsonDocument::fromJson(process.readAllStandardOutput()).object();
        std::vector<std::array<int, 2>> ons;
        std::vector<std::array<int, 2>> offs;
        for (const QJsonValue& v : result.value("midiOut").toArray()) {
            const QJsonObject m = v.toObject();
            const int kind = m.value("kind").toInt();
            const std::array<int, 2> entry { m.value("frame").toInt(), m.value("note").toInt() };
            if (kind == 0x10)
                ons.push_back(entry);
            else if ((kind & 0xF0) == 0x80)
                offs.push_back(entry);
        }
        EXPECT_EQ(ons, (std::vector<std::array<int, 2>> { { 0, 60 }, { 0, 64 }, { 96000, 60 }, { 96000, 64 } }))
            << block;
        EXPECT_EQ(offs, (std::vector<std::array<int, 2>> { { 24000, 60 }, { 24000, 64 } })) << block;
    }
}

TEST(PhrasePlayerTool, PhrasesLoadedAndLatchSwitchedDuringARealtimeRunKeepTheAudioThreadClean)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const auto write = [&](const QString& name, const std::vector<std::array<int, 3>>& notes) {
        WriteSMF writer(4096);
        writer.init("phrase", nullptr, 480);
        writer.nextTrack("notes");
        for (const auto& [status, note, velocity] : notes) {
            writer.event(status, note, velocity);
            writer.addTime(0.25);
        }
        long size = 0;
        const std::uint8_t* image = writer.getFile(size);
        QFile file(dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(reinterpret_cast<const char*>(image), size);
        return file.fileName();
    };
    const QString a = write("a.mid", { { 0x90, 60, 100 }, { 0x80, 60, 0 }, { 0xB0, 1, 20 }, { 0xE0, 0, 80 } });
    const QString b = write("b.mid", { { 0x90, 62, 90 }, { 0x90, 65, 90 }, { 0x80, 62, 0 }, { 0x80, 65, 0 } });
    QFile events(dir.filePath("live.ev"));
    ASSERT_TRUE(events.open(QIODevice::WriteOnly));
    QByteArray text = "at 0 note 36 100\nat 0 note 43 100\n";
    for (int k = 1; k <= 8; ++k) {
        const double at = 0.12 * k;
        text += QStringLiteral("at %1 data 5 @%2\n").arg(at).arg(k % 2 ? b : a).toUtf8();
        text += QStringLiteral("at %1 param Latch %2\n").arg(at + 0.05).arg(k % 2).toUtf8();
    }
    events.write(text);
    events.close();
    QProcess process;
    process.start(testsupport::besideProgram(ULVO_ENGINETOOL_PATH),
        QStringList { "part", "PhrasePlayer", "--rate", "48000", "--block", "256", "--seconds", "1.2", "--realtime",
            "--data", "5=@" + a, "--events", events.fileName(), "--records", dir.filePath("records.jsonl"), "--json" });
    ASSERT_TRUE(process.waitForFinished(60000));
    ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().constData();
    const QJsonObject result = QJsonDocument::fromJson(process.readAllStandardOutput()).object();
    const QJsonObject realtime = result.value("realtime").toObject();
    EXPECT_EQ(realtime.value("allocations").toDouble(), 0.0);
    EXPECT_EQ(realtime.value("lockWaits").toDouble(), 0.0);
    EXPECT_EQ(realtime.value("logCalls").toDouble(), 0.0);
    int ons = 0;
    for (const QJsonValue& v : result.value("midiOut").toArray())
        ons += v.toObject().value("kind").toInt() == 0x10 ? 1 : 0;
    EXPECT_GE(ons, 2); // the two keys' first notes at least; the reloads move the rest
}

} // namespace
