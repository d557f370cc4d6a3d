// The piano roll through enginetool part: a MIDI file imported as a data
// block plays from a phrase-select key, and the exported phrase reads back
// with the same notes and the file header an editor expects.
#include "soundengine/framework/smf.h"

#include "testsupport/besideprogram.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <utility>
#include <vector>

#include <gtest/gtest.h>

#ifndef ULVO_ENGINETOOL_PATH
#error "the build names enginetool"
#endif

namespace
{

using Notes = std::vector<std::pair<double, int>>;

Notes noteOnsOf(ReadSMF& reader)
{
    reader.mergeTracks();
    Notes out;
    if (reader.numTracks() == 0)
        return out;
    for (const ReadSMF::Event& e : reader.events(0)) {
        if ((e.status & 0xF0) == 0x90 && e.data[1] > 0)
            out.push_back({ e.time, e.data[0] });
    }
    return out;
}

TEST(MonoPianoRollTool, ExportedPhraseReimportsWithItsNotes)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const Notes written = { { 0.0, 60 }, { 1.0, 63 }, { 2.5, 67 }, { 3.0, 58 } };
    {
        WriteSMF writer(1 << 16);
        writer.init("in", nullptr, 480);
        writer.tempo(120.0, 0, 4);
        writer.nextTrack("notes");
        double clock = 0.0;
        for (const auto& [at, note] : written) {
            writer.addTime(at - clock);
            writer.event(0x90, note, 100);
            writer.addTime(0.5);
            writer.event(0x80, note, 0);
            clock = at + 0.5;
        }
        ASSERT_GT(writer.save(dir.filePath("in.mid").toStdString()), 0);
    }
    const QString events = dir.filePath("key.ev");
    QFile file(events);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("at 0 note 36 100\n");
    file.close();
    const QString out = dir.filePath("out.mid");

    QProcess process;
    process.start(testsupport::besideProgram(ULVO_ENGINETOOL_PATH),
        { "part", "MonoPianoRoll", "--rate", "44100", "--tempo", "120", "--seconds", "2.1", "--events", events,
            "--data", "65=@" + dir.filePath("in.mid"), "--get", "85=" + out, "--json" });
    ASSERT_TRUE(process.waitForFinished(60000));
    ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().constData();
    const QJsonObject result = QJsonDocument::fromJson(process.readAllStandardOutput()).object();

    // The key starts the first phrase: its notes come out on their frames (a beat is 22050 frames).
    std::vector<std::pair<long, int>> played;
    for (const QJsonValue& v : result.value("midiOut").toArray()) {
        const QJsonObject m = v.toObject();
        if (m.value("kind").toInt() == 0x60)
            played.push_back({ static_cast<long>(m.value("frame").toDouble()), m.value("note").toInt() });
    }
    ASSERT_GE(played.size(), written.size());
    for (std::size_t k = 0; k < written.size(); ++k) {
        EXPECT_EQ(played[k].second, written[k].second) << k;
        EXPECT_NEAR(static_cast<double>(played[k].first), written[k].first * 22050.0, 1.0) << k;
    }
    const QJsonObject realtime = result.value("realtime").toObject();
    EXPECT_EQ(realtime.value("allocations").toDouble(), 0.0);
    EXPECT_EQ(realtime.value("lockWaits").toDouble(), 0.0);

    ReadSMF reader(out.toStdString());
    EXPECT_EQ(reader.format(), 1);
    EXPECT_EQ(reader.ticksPerQuarter(), 480);
    EXPECT_EQ(noteOnsOf(reader), written);

    // The header and both names as any reader of the format sees them.
    QProcess python;
    python.start("python3",
        { "-c",
            "import struct,sys\n"
            "d=open(sys.argv[1],'rb').read()\n"
            "assert d[:4]==b'MThd'\n"
            "fmt,tracks,div=struct.unpack('>HHH',d[8:14])\n"
            "assert (fmt,tracks,div)==(1,2,480),(fmt,tracks,div)\n"
            "assert b'Selkirm' in d and b'PhraseSequencer exported MIDI' in d\n"
            "print('ok')\n",
            out });
    ASSERT_TRUE(python.waitForFinished(30000));
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().constData();
    EXPECT_EQ(python.readAllStandardOutput().trimmed(), QByteArray("ok"));
}

} // namespace
