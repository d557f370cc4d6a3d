// The poly step sequencer's standard MIDI files: the export read back with
// a small reader of the test's own (and midicsv where installed), and
// imports from files the test writes.
#include "polyseqsupport.h"

#include "soundengine/framework/smf.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cmath>
#include <cstdio>
#include <string>

namespace polyseq
{
namespace
{

struct FileEvent {
    int track;
    std::uint32_t delta;
    int status; // channel status, or 0xFF00 | meta type
    int a;
    int b;
    std::string text;
};

// Reads the tracks of a file: delta times, statuses (running status resolved), meta texts.
std::vector<FileEvent> readFile(const std::uint8_t* data, long size, int& division)
{
    std::vector<FileEvent> out;
    if (size < 14 || std::memcmp(data, "MThd", 4) != 0)
        return out;
    division = data[12] << 8 | data[13];
    long at = 14;
    int track = 0;
    while (at + 8 <= size && std::memcmp(data + at, "MTrk", 4) == 0) {
        const long length
            = static_cast<long>(data[at + 4]) << 24 | data[at + 5] << 16 | data[at + 6] << 8 | data[at + 7];
        long p = at + 8;
        const long end = std::min(size, p + length);
        int running = 0;
        while (p < end) {
            std::uint32_t delta = 0;
            while (p < end) {
                const std::uint8_t c = data[p++];
                delta = delta << 7 | (c & 0x7F);
                if (!(c & 0x80))
                    break;
            }
            int status = data[p];
            if (status == 0xFF) {
                const int type = data[p + 1];
                const int n = data[p + 2];
                out.push_back({ track, delta, 0xFF00 | type, 0, 0,
                    std::string(reinterpret_cast<const char*>(data + p + 3), static_cast<std::size_t>(n)) });
                p += 3 + n;
                continue;
            }
            if (status & 0x80) {
                running = status;
                ++p;
            }
            const int a = data[p++];
            const int b = (running & 0xE0) == 0xC0 ? 0 : data[p++];
            out.push_back({ track, delta, running, a, b, {} });
        }
        at = end;
        ++track;
    }
    return out;
}

std::vector<FileEvent> notesOf(const std::vector<FileEvent>& events)
{
    std::vector<FileEvent> notes;
    for (const FileEvent& e : events) {
        if (e.status >= 0x80 && e.status < 0xF0)
            notes.push_back(e);
    }
    return notes;
}

std::vector<FileEvent> exportOf(Rig& rig, int& division)
{
    long size = 0;
    const auto* data = reinterpret_cast<const std::uint8_t*>(rig.seq().getData(Seq::kExportMidi, size));
    EXPECT_NE(data, nullptr);
    return data ? readFile(data, size, division) : std::vector<FileEvent> {};
}

TEST(PolyStepMidiFiles, TheExportOfOneStep)
{
    Rig rig;
    rig.steps(0, 0, { 8 });
    int division = 0;
    const auto events = exportOf(rig, division);
    EXPECT_EQ(division, 480);
    std::vector<std::string> metas;
    for (const FileEvent& e : events) {
        if (e.status == 0xFF03)
            metas.push_back(e.text);
    }
    EXPECT_EQ(metas, (std::vector<std::string> { "Selkirm", "DrumSequencer exported MIDI" }));
    bool tempo = false;
    for (const FileEvent& e : events)
        tempo = tempo || (e.status == 0xFF51 && e.track == 0);
    EXPECT_TRUE(tempo);
    const auto notes = notesOf(events);
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0].track, 1);
    EXPECT_EQ(notes[0].status, 0x90);
    EXPECT_EQ(notes[0].a, 48);
    EXPECT_EQ(notes[0].b, 100);
    EXPECT_EQ(notes[0].delta, 480u);
    EXPECT_EQ(notes[1].status, 0x80);
    EXPECT_EQ(notes[1].delta, 1440u);

    // midicsv, where installed, reads the same.
    const QString midicsv = QStandardPaths::findExecutable("midicsv");
    if (!midicsv.isEmpty()) {
        QTemporaryDir dir;
        long size = 0;
        const char* data = rig.seq().getData(Seq::kExportMidi, size);
        QFile file(dir.filePath("out.mid"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(data, size);
        file.close();
        QProcess process;
        process.start(midicsv, { dir.filePath("out.mid") });
        ASSERT_TRUE(process.waitForFinished(30000));
        const QString csv = QString::fromUtf8(process.readAllStandardOutput());
        EXPECT_TRUE(csv.contains("2, 480, Note_on_c, 0, 48, 100")) << csv.toStdString();
        EXPECT_TRUE(csv.contains("2, 1920, Note_off_c, 0, 48, 0")) << csv.toStdString();
    }
}

TEST(PolyStepMidiFiles, ExportEdgeCases)
{
    {
        Rig rig; // a note on a bar line: its end is the same bar line
        rig.steps(0, 3, { 0 });
        int division = 0;
        const auto notes = notesOf(exportOf(rig, division));
        ASSERT_EQ(notes.size(), 2u);
        EXPECT_EQ(notes[0].a, 51);
        EXPECT_EQ(notes[0].delta, 0u);
        EXPECT_EQ(notes[1].delta, 0u);
    }
    {
        Rig rig; // two notes of a lane: the first ends where the second starts
        rig.steps(0, 0, { 0, 2 });
        int division = 0;
        const auto notes = notesOf(exportOf(rig, division));
        ASSERT_EQ(notes.size(), 4u);
        EXPECT_EQ(notes[1].status, 0x80);
        EXPECT_EQ(notes[1].delta, 120u);
        EXPECT_EQ(notes[2].status, 0x90);
        EXPECT_EQ(notes[2].delta, 0u);
    }
    {
        Rig rig; // nothing active: the two tracks and no note
        int division = 0;
        const auto events = exportOf(rig, division);
        EXPECT_TRUE(notesOf(events).empty());
        int tracks = 0;
        for (const FileEvent& e : events)
            tracks = std::max(tracks, e.track + 1);
        EXPECT_EQ(tracks, 2);
    }
}

// A file the test writes: (time in beats, status, a, b) events in one track.
std::vector<std::uint8_t> smf(const std::vector<std::array<double, 4>>& events)
{
    WriteSMF writer(1 << 16);
    writer.init("t", nullptr, 480);
    writer.nextTrack("n");
    double now = 0.0;
    for (const auto& e : events) {
        writer.addTime(e[0] - now);
        now = e[0];
        writer.event(static_cast<int>(e[1]), static_cast<int>(e[2]), static_cast<int>(e[3]));
    }
    long size = 0;
    const std::uint8_t* data = writer.getFile(size);
    return std::vector<std::uint8_t>(data, data + size);
}

void import(Rig& rig, const std::vector<std::uint8_t>& file)
{
    ASSERT_TRUE(rig.seq().setData(Seq::kImportMidiBytes, file.data(), static_cast<long>(file.size())));
}

TEST(PolyStepMidiFiles, ImportPositionsAndLanes)
{
    const struct {
        double at;
        int step;
        float timing;
    } rows[] = { { 0.5, 4, 0.0f }, { 0.125, 2, -1.0f }, { 0.1, 0, 0.8f }, { 0.1875, 2, -0.5f } };
    for (const auto& row : rows) {
        Rig rig;
        // A first note at 1.0 beat keeps the offset at 0 (the bar of the first note).
        import(rig,
            smf({ { row.at, 0x90, 48, 90 }, { row.at + 0.05, 0x80, 48, 0 }, { 1.0, 0x90, 49, 90 },
                { 1.1,
                    0x80,
                    49,
                    0 } }));
        const Seq::DrumPattLane& lane = rig.seq().pattern(0).lanes[0];
        EXPECT_TRUE(lane.steps[static_cast<std::size_t>(row.step)].hasNote()) << row.at;
        EXPECT_NEAR(lane.steps[static_cast<std::size_t>(row.step)].timing, row.timing, 1e-5f) << row.at;
        EXPECT_EQ(lane.steps[static_cast<std::size_t>(row.step)].velocity, 90);
        EXPECT_EQ(lane.active, 1);
        EXPECT_FLOAT_EQ(rig.seq().pattern(0).length, 4.0f);
    }
    {
        Rig rig; // notes outside 48..59 go to lane 0
        import(rig, smf({ { 1.0, 0x90, 36, 100 }, { 1.0, 0x90, 48, 100 }, { 1.5, 0x80, 36, 0 } }));
        EXPECT_TRUE(rig.seq().pattern(0).lanes[0].steps[8].hasNote());
    }
    {
        Rig rig; // controller 119 chooses the lanes of the next note
        import(rig,
            smf({ { 1.0, 0xB0, 119, 3 }, { 1.0, 0x90, 55, 100 }, { 2.0, 0xB0, 119, 12 }, { 2.0, 0x90, 55, 100 },
                { 3.0, 0xB0, 119, 0 }, { 3.0, 0x90, 55, 100 },
                { 3.5,
                    0x80,
                    55,
                    0 } }));
        const Seq::DrumPatt& p = rig.seq().pattern(0);
        EXPECT_TRUE(p.lanes[1].steps[8].hasNote());
        EXPECT_FALSE(p.lanes[0].steps[8].hasNote());
        EXPECT_TRUE(p.lanes[2].steps[16].hasNote());
        EXPECT_TRUE(p.lanes[3].steps[16].hasNote());
        EXPECT_FALSE(p.lanes[7].steps[24].hasNote()) << "mask 0 drops the note";
        for (const auto& lane : p.lanes)
            EXPECT_FALSE(lane.steps[24].hasNote());
    }
}

TEST(PolyStepMidiFiles, TripletLanesLengthsAndBadFiles)
{
    {
        Rig rig;
        std::vector<std::array<double, 4>> events;
        for (const double t : { 1.0 / 6, 2.0 / 6, 4.0 / 6, 5.0 / 6, 7.0 / 6 })
            events.push_back({ 1.0 + t, 0x90, 50, 100 });
        events.push_back({ 3.5, 0x80, 50, 0 });
        import(rig, smf(events));
        EXPECT_EQ(rig.seq().pattern(0).lanes[2].stepLength, Seq::kTripletStep);
        EXPECT_EQ(rig.seq().pattern(0).lanes[0].stepLength, Seq::kStraightStep);
    }
    {
        Rig rig; // a last note-off at 17 beats: a 16-beat loop, and nothing past it
        import(rig, smf({ { 1.0, 0x90, 48, 100 }, { 16.0, 0x90, 48, 100 }, { 17.0, 0x80, 48, 0 } }));
        EXPECT_FLOAT_EQ(rig.seq().pattern(0).length, 16.0f);
        EXPECT_FLOAT_EQ(rig.seq().getParameter(Seq::kLoopEnd1), 1.0f);
        EXPECT_EQ(rig.seq().pattern(0).lanes[0].loopEnd, 128);
        int notes = 0;
        for (const auto& s : rig.seq().pattern(0).lanes[0].steps)
            notes += s.hasNote();
        EXPECT_EQ(notes, 1);
    }
    {
        Rig rig; // garbage: the pattern is cleared to four beats
        rig.steps(0, 0, { 4 });
        const std::vector<std::uint8_t> garbage = { 'M', 'T', 'h', 'd', 0, 0, 0, 6, 9, 9, 9, 9 };
        import(rig, garbage);
        EXPECT_FALSE(rig.seq().pattern(0).lanes[0].steps[4].hasNote());
        EXPECT_FLOAT_EQ(rig.seq().pattern(0).length, 4.0f);
        EXPECT_EQ(rig.seq().pattern(0).lanes[0].active, 0);
    }
    {
        Rig rig; // a path that does not exist reads as an empty file
        const char path[] = "/nonexistent/file.mid";
        EXPECT_TRUE(rig.seq().setData(Seq::kImportMidiPath, path, sizeof path));
        EXPECT_FLOAT_EQ(rig.seq().pattern(0).length, 4.0f);
    }
}

TEST(PolyStepMidiFiles, AttributeRecordsComeBackWhenTheCountsMatch)
{
    Rig source;
    source.steps(0, 0, { 8, 16 });
    source.steps(0, 2, { 12 });
    source.seq().editablePattern(0).lanes[2].steps[12].tuning = 0.5f;
    source.seq().editablePattern(0).lanes[0].steps[16].pan = -0.75f;
    long size = 0;
    const char* records = source.seq().getData(Seq::kAttributeRecords, size);
    ASSERT_EQ(size, 3 * 44);
    const std::vector<char> kept(records, records + size);
    const char* file = source.seq().getData(Seq::kExportMidi, size);
    const std::vector<std::uint8_t> bytes(file, file + size);

    Rig rig;
    ASSERT_TRUE(rig.seq().setData(Seq::kAttributeRecords, kept.data(), static_cast<long>(kept.size())));
    import(rig, bytes);
    EXPECT_EQ(rig.seq().attributeRecordCount(), 0) << "an import consumes the records";
    const Seq::DrumPatt& p = rig.seq().pattern(0);
    EXPECT_TRUE(p.lanes[2].steps[12].hasNote());
    EXPECT_EQ(p.lanes[2].steps[12].tuning, 0.5f);
    EXPECT_EQ(p.lanes[0].steps[16].pan, -0.75f);

    // Without them the attributes are the empty step's.
    Rig plain;
    import(plain, bytes);
    EXPECT_EQ(plain.seq().pattern(0).lanes[2].steps[12].tuning, 0.0f);
}

TEST(PolyStepMidiFiles, ImportToAllCopiesTheEditPattern)
{
    Rig rig;
    const auto file = smf({ { 1.0, 0x90, 52, 100 }, { 1.5, 0x80, 52, 0 } });
    ASSERT_TRUE(rig.seq().setData(Seq::kImportMidiBytesToAll, file.data(), static_cast<long>(file.size())));
    for (int p = 0; p < 12; ++p)
        EXPECT_TRUE(rig.seq().pattern(p).lanes[4].steps[8].hasNote()) << p;
}

} // namespace
} // namespace polyseq
