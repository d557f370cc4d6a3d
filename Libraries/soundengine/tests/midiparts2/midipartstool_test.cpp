// The MIDI processors through enginetool part: the chord's records with
// their transposes, the legato control's late note-off at its frame.
#include "soundengine/framework/smf.h"
#include "soundengine/framework/zqmidipart.h"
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

// A container-category part gets the recording child through --records.
QJsonObject runPart(QStringList arguments, const QByteArray& events, bool records = false)
{
    QTemporaryDir dir;
    EXPECT_TRUE(dir.isValid());
    if (records)
        arguments << "--records" << dir.filePath("records.jsonl");
    const QString path = dir.filePath("events.ev");
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(events);
    file.close();
    QProcess process;
    process.start(testsupport::besideProgram(ULVO_ENGINETOOL_PATH),
        QStringList { "part" } + arguments + QStringList { "--events", path, "--json" });
    EXPECT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().constData();
    return QJsonDocument::fromJson(process.readAllStandardOutput()).object();
}

TEST(MidiPartsTool, TheChordAnswersC4WithThreeTransposedRecords)
{
    const QJsonObject result = runPart({ "MidiChord", "--seconds", "0.05" }, "at 0 note 60 100\nat 0.02 off 60\n");
    std::vector<int> transposes;
    int offs = 0;
    for (const QJsonValue& v : result.value("midiOut").toArray()) {
        const QJsonObject m = v.toObject();
        if (m.value("kind").toInt() == 0x10) {
            EXPECT_EQ(m.value("note").toInt(), 60);
            EXPECT_EQ(m.value("velocity").toInt(), 100);
            EXPECT_EQ(m.value("frame").toInt(), 0);
            transposes.push_back(m.value("transpose").toInt());
        } else if ((m.value("kind").toInt() & 0xF0) == 0x80) {
            ++offs;
        }
    }
    EXPECT_EQ(transposes, (std::vector<int> { 0, 3, 7 }));
    EXPECT_EQ(offs, 1);
}

TEST(MidiPartsTool, TheLegatoNoteOffComes4800FramesLateAt48kHz)
{
    // One child: not the layout the parameters describe, so every note and
    // late note-off goes to part 0, the recording child.
    const QJsonObject result = runPart({ "LegatoIntervalControl", "--rate", "48000", "--block", "512", "--seconds",
                                           "0.3", "--param", "NoteChokeTime=0.1" },
        "at 0 note 60 100\nat 0.05 note 64 100\n", true);
    std::vector<int> onFrames;
    std::vector<int> offFrames;
    for (const QJsonValue& v : result.value("midiOut").toArray()) {
        const QJsonObject m = v.toObject();
        if (m.value("kind").toInt() == 0x10)
            onFrames.push_back(m.value("frame").toInt());
        else if ((m.value("kind").toInt() & 0xF0) == 0x80 && m.value("note").toInt() == 60)
            offFrames.push_back(m.value("frame").toInt());
    }
    ASSERT_EQ(onFrames.size(), 2u);
    EXPECT_EQ(onFrames[1], 2400);
    EXPECT_EQ(offFrames, (std::vector<int> { 2400 + 4800 }));
}

} // namespace

namespace
{

TEST(MidiPartsTool, TheSustainPedalStartsNote35)
{
    const QJsonObject result = runPart({ "ControllerToNote", "--seconds", "0.05" }, "at 0.01 cc 64 127\n");
    int records = 0;
    for (const QJsonValue& v : result.value("midiOut").toArray()) {
        const QJsonObject m = v.toObject();
        if (m.value("kind").toInt() != 0x10)
            continue;
        ++records;
        EXPECT_EQ(m.value("note").toInt(), 35);
        EXPECT_EQ(m.value("velocity").toInt(), 64);
        EXPECT_EQ(m.value("frame").toInt(), 441);
    }
    EXPECT_EQ(records, 1);
}

} // namespace

namespace
{

TEST(MidiPartsTool, TheDrumPlayerStartsPhrase3OnNote38WithItsSwing)
{
    // Phrase 3 from a file: notes at 0, 0.25 (swung to 1/3 beat) and 0.5, one bar long.
    WriteSMF writer(4096);
    writer.init("drums", nullptr, 480);
    writer.nextTrack("beat");
    writer.event(0x99, 36, 100);
    writer.addTime(0.25);
    writer.event(0x99, 38, 90);
    writer.addTime(0.25);
    writer.event(0x99, 42, 80);
    writer.addTime(0.25);
    writer.event(0x89, 42, 0);
    long size = 0;
    const std::uint8_t* image = writer.getFile(size);
    ASSERT_NE(image, nullptr);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile file(dir.filePath("phrase.mid"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(reinterpret_cast<const char*>(image), size);
    file.close();

    // 120 BPM at 44.1 kHz: 22050 frames a beat; the key comes at 0.1 s.
    const QJsonObject result = runPart({ "DrumPlayer", "--seconds", "2.2", "--data", "6=@" + file.fileName(), "--param",
                                           "SwingDepth=1", "--param", "SwingMode=text:1/16/" },
        "at 0.1 note 38 100\nat 0.2 note 50 100\n", true);
    std::vector<std::array<int, 2>> ons;
    for (const QJsonValue& v : result.value("midiOut").toArray()) {
        const QJsonObject m = v.toObject();
        if (m.value("kind").toInt() == 0x10)
            ons.push_back({ m.value("frame").toInt(), m.value("note").toInt() });
    }
    const int start = 4410;
    const int swung = static_cast<int>((0.25f + ZqMidiPartArp::getSwing(0.25f, 0.25f)) * 22050.0);
    const std::vector<std::array<int, 2>> expected
        = { { start, 36 }, { 8820, 50 }, { start + swung, 38 }, { start + 11025, 42 }, { start + 4 * 22050, 36 } };
    EXPECT_EQ(ons, expected);

    // A phrase file that is not there: the run is refused with the path named.
    QProcess missing;
    missing.start(testsupport::besideProgram(ULVO_ENGINETOOL_PATH),
        QStringList { "part", "DrumPlayer", "--seconds", "0.1", "--data", "6=@" + dir.filePath("none.mid"), "--json" });
    ASSERT_TRUE(missing.waitForFinished(60000));
    EXPECT_NE(missing.exitCode(), 0);
    EXPECT_TRUE(missing.readAllStandardError().contains("none.mid"));
}

} // namespace
