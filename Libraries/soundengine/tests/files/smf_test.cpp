// Standard MIDI files: the reader's header, running status, meta events,
// track limits and merge, its hostile twins, and the writer's bytes; both
// through zqtool too.
#include "soundengine/framework/smf.h"

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

using Bytes = std::vector<std::uint8_t>;

Bytes header(int tracks, std::uint8_t division0 = 0x01, std::uint8_t division1 = 0xE0, int format = 1)
{
    return { 'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, static_cast<std::uint8_t>(format), 0, static_cast<std::uint8_t>(tracks),
        division0, division1 };
}

void addTrack(Bytes& file, const Bytes& body)
{
    const auto n = static_cast<std::uint32_t>(body.size());
    file.insert(file.end(),
        { 'M', 'T', 'r', 'k', static_cast<std::uint8_t>(n >> 24), static_cast<std::uint8_t>(n >> 16),
            static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n) });
    file.insert(file.end(), body.begin(), body.end());
}

ReadSMF read(const Bytes& file)
{
    return ReadSMF(file.data(), static_cast<long>(file.size()));
}

const Bytes kEnd = { 0x00, 0xFF, 0x2F, 0x00 };

TEST(ReadSMF, HeaderDivisionsAndTrackLimit)
{
    const struct {
        std::uint8_t d0, d1;
        int ticks;
    } divisions[] = { { 0x01, 0xE0, 480 }, { 0xE7, 0x28, 600 }, { 0x00, 0x60, 96 } };
    for (const auto& d : divisions) {
        Bytes file = header(1, d.d0, d.d1);
        addTrack(file, kEnd);
        EXPECT_EQ(read(file).ticksPerQuarter(), d.ticks);
    }
    Bytes many = header(40);
    for (int i = 0; i < 40; ++i)
        addTrack(many, kEnd);
    const ReadSMF forty = read(many);
    EXPECT_EQ(forty.numTracks(), 32);
    EXPECT_EQ(ReadSMF::readLength(many.data(), static_cast<long>(many.size())), static_cast<long>(many.size()));
    Bytes zero = header(1, 0, 0);
    addTrack(zero, kEnd);
    EXPECT_EQ(read(zero).numTracks(), 0) << "division 0 fails";
}

TEST(ReadSMF, RunningStatusMetaEventsAndTitle)
{
    Bytes file = header(1);
    addTrack(file,
        { 0x00, 0xFF, 0x03, 0x04, 'S', 'o', 'n', 'g', 0x00, 0x90, 0x3C, 0x64, 0x10, 0x3C, 0x00, 0x00, 0xFF, 0x51, 0x03,
            0x07, 0xA1, 0x20, 0x00, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40, 0x00, 0xFF, 0x58, 0x04, 0x06, 0x03, 0x18, 0x08,
            0x00, 0xF0, 0x02, 0x7E, 0xF7, 0x00, 0xFF, 0x2F, 0x00 });
    const ReadSMF smf = read(file);
    ASSERT_EQ(smf.numTracks(), 1);
    EXPECT_EQ(smf.title(), "Song");
    EXPECT_FLOAT_EQ(smf.tempo(), 120.0f);
    EXPECT_FLOAT_EQ(smf.barLength(), 3.0f);
    const auto& events = smf.events(0);
    ASSERT_EQ(events.size(), 8u);
    EXPECT_EQ(events[1].status, 0x90);
    EXPECT_EQ(events[2].status, 0x90);
    EXPECT_EQ(events[2].ticks, 16u);
    EXPECT_EQ(events[2].data[1], 0);
    EXPECT_FLOAT_EQ(events[4].value, 120.0f) << "a later tempo carries the first";
    EXPECT_EQ(events[6].status, 0xF0);
    EXPECT_EQ(events[6].length, 3);
    EXPECT_EQ(events[6].payload[0], 0xF0);
    EXPECT_EQ(events[6].payload[1], 0x7E);
}

TEST(ReadSMF, HostileTracksEndCleanly)
{
    const struct {
        const char* what;
        Bytes body;
        size_t events;
    } rows[] = {
        { "a data byte first", { 0x00, 0x3C, 0x64 }, 0 },
        { "meta past its chunk", { 0x00, 0x90, 0x3C, 0x64, 0x00, 0xFF, 0x01, 0x7F, 'a' }, 1 },
        { "sysex past its chunk", { 0x00, 0xF0, 0x81, 0x00, 0x01 }, 0 },
        { "a quantity past its chunk", { 0x81, 0x80 }, 0 },
        { "tempo 0", { 0x00, 0xFF, 0x51, 0x03, 0x00, 0x00, 0x00, 0x00, 0xFF, 0x2F, 0x00 }, 2 },
        { "a system status", { 0x00, 0xF8 }, 0 },
        { "a cut note", { 0x00, 0x90, 0x3C }, 0 },
    };
    for (const auto& row : rows) {
        Bytes file = header(1);
        addTrack(file, row.body);
        // A file keeps what its tracks gave before the fault.
        QTemporaryDir dir;
        const std::string path = dir.filePath("f.mid").toStdString();
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_TRUE(f);
        ASSERT_EQ(std::fwrite(file.data(), 1, file.size(), f), file.size());
        std::fclose(f);
        const ReadSMF fromFile(path);
        const size_t got = fromFile.numTracks() ? fromFile.events(0).size() : 0;
        EXPECT_EQ(got, row.events) << row.what;
        EXPECT_EQ(fromFile.tempo(), 0.0f) << row.what;
        // Truncations of the image never read outside it.
        for (size_t cut = 0; cut < file.size(); ++cut)
            (void)ReadSMF(file.data(), static_cast<long>(cut));
    }
    Bytes wrongChunk = header(2);
    addTrack(wrongChunk, kEnd);
    wrongChunk.insert(wrongChunk.end(), { 'J', 'U', 'N', 'K', 0, 0, 0, 0 });
    EXPECT_EQ(ReadSMF::readLength(wrongChunk.data(), static_cast<long>(wrongChunk.size())), -1);
    EXPECT_EQ(read(wrongChunk).numTracks(), 0) << "an image handed in is reset on failure";
}

TEST(ReadSMF, MergeTiesGoToTrackZero)
{
    Bytes file = header(2);
    addTrack(file, { 0x00, 0x90, 0x3C, 0x64, 0x60, 0x80, 0x3C, 0x00, 0x00, 0xFF, 0x2F, 0x00 });
    addTrack(file, { 0x00, 0x91, 0x40, 0x64, 0x30, 0x81, 0x40, 0x00, 0x30, 0xFF, 0x2F, 0x00 });
    ReadSMF smf = read(file);
    smf.mergeTracks();
    ASSERT_EQ(smf.numTracks(), 1);
    const auto& e = smf.events(0);
    ASSERT_EQ(e.size(), 5u);
    EXPECT_EQ(e[0].status, 0x90);
    EXPECT_EQ(e[1].status, 0x91);
    EXPECT_EQ(e[2].status, 0x81);
    EXPECT_EQ(e[3].status, 0x80);
    EXPECT_EQ(e[4].status, 0x2F);
    EXPECT_EQ(e[4].ticks, 0x60u);
}

Bytes imageOf(WriteSMF& smf)
{
    long size = 0;
    const std::uint8_t* image = smf.getFile(size);
    return image ? Bytes(image, image + size) : Bytes();
}

bool contains(const Bytes& haystack, const Bytes& needle)
{
    return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) != haystack.end();
}

TEST(WriteSMF, TempoSignatureQuantitiesAndRunningStatus)
{
    WriteSMF smf(65536);
    smf.init("Selkirm", "(c)", 480);
    smf.tempo(120, 3, 4);
    smf.event(0x90, 60, 100);
    smf.event(0x90, 62, 100);
    smf.text("x", 1);
    smf.event(0x90, 64, 100);
    smf.event(0xC0, 5, 0);
    smf.event(0xF8, 0, 0);
    const Bytes image = imageOf(smf);
    EXPECT_TRUE(contains(image, { 0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20 }));
    EXPECT_TRUE(contains(image, { 0x00, 0xFF, 0x58, 0x04, 0x03, 0x02, 0x18, 0x08 }));
    EXPECT_TRUE(contains(image, { 0x00, 0x90, 0x3C, 0x64, 0x00, 0x3E, 0x64 })) << "the status once";
    EXPECT_TRUE(contains(image, { 0x00, 0x90, 0x40, 0x64, 0x00, 0xC0, 0x05, 0x00, 0xFF, 0x2F, 0x00 }));
    EXPECT_EQ(WriteSMF::quantity(16384), (Bytes { 0x81, 0x80, 0x00 }));
    EXPECT_EQ(WriteSMF::quantity(200), (Bytes { 0x81, 0x48 }));
    const ReadSMF back(image.data(), static_cast<long>(image.size()));
    EXPECT_EQ(back.title(), "Selkirm");
    EXPECT_FLOAT_EQ(back.tempo(), 120.0f);
    EXPECT_EQ(back.ticksPerQuarter(), 480);
}

TEST(WriteSMF, ThirdsOfABeatRoundToWholeTicks)
{
    WriteSMF smf(4096);
    smf.init(nullptr, nullptr, 480);
    for (int i = 0; i < 3; ++i) {
        smf.addTime(1.0 / 3.0);
        smf.event(0x90, 60 + i, 100);
    }
    smf.nextTrack("second");
    smf.addTime(1.0);
    smf.event(0x80, 60, 0);
    const Bytes image = imageOf(smf);
    const ReadSMF back(image.data(), static_cast<long>(image.size()));
    ASSERT_EQ(back.numTracks(), 2);
    EXPECT_EQ(back.format(), 1);
    const auto& first = back.events(0);
    ASSERT_GE(first.size(), 3u);
    EXPECT_EQ(first[0].ticks, 160u);
    EXPECT_EQ(first[1].ticks, 320u);
    EXPECT_EQ(first[2].ticks, 480u);
    EXPECT_EQ(back.events(1)[1].ticks, 480u);
    // Nothing but headers: no file; empty texts: two text events.
    WriteSMF nothing(4096);
    nothing.init(nullptr, nullptr, 480);
    EXPECT_TRUE(imageOf(nothing).empty());
    WriteSMF empty(4096);
    empty.init("", "", 480);
    EXPECT_EQ(imageOf(empty).size(), 22u + 4 + 4 + 4);
    // A text longer than the room is dropped.
    WriteSMF tiny(64);
    tiny.init(std::string(200, 'a').c_str(), nullptr, 480);
    EXPECT_TRUE(imageOf(tiny).empty());
}

TEST(SmfTool, WriteThenDumpGivesTheTempoBytes)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("t.mid");
    QProcess write;
    write.start(ULVO_ZQTOOL_PATH, { "smf", "write", "--out", file, "--tempo", "120", "--notes", "60:0:1,64:0.5:1" });
    ASSERT_TRUE(write.waitForFinished(30000));
    ASSERT_EQ(write.exitCode(), 0) << write.readAllStandardError().constData();
    QProcess dump;
    dump.start(ULVO_ZQTOOL_PATH, { "smf", "dump", file });
    ASSERT_TRUE(dump.waitForFinished(30000));
    const QByteArray out = dump.readAllStandardOutput();
    EXPECT_TRUE(out.contains("\"bytes\":\"07 A1 20\"")) << out.constData();
    EXPECT_EQ(out.count("\"status\":144"), 2);
    EXPECT_EQ(out.count("\"status\":128"), 2);
    EXPECT_TRUE(out.contains("\"ticks\":720"));
}

} // namespace
