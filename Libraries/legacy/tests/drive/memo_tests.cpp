// The memo file: the layout of a new memo, reading it back, bounded reading
// of damaged or oversized ones, and updates in place or whole.
#include "drivetestsupport.h"

#include "legacy/memofile.h"

#include <cstring>
#include <dirent.h>
#include <unistd.h>

namespace
{

using Legacy::MemoRead;
using Legacy::MemoWrite;
using Legacy::Track;
using namespace drivetest;

class LegacyMemo : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_temp.isValid());
        m_path = m_temp.path().toStdString() + "/t.mmp";
    }
    // Files in the folder besides the memo (temporary files left behind).
    int otherFiles() const
    {
        int n = 0;
        DIR* dir = ::opendir(m_temp.path().toStdString().c_str());
        while (const dirent* e = ::readdir(dir))
            n += std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..") && std::strcmp(e->d_name, "t.mmp");
        ::closedir(dir);
        return n;
    }
    Track readBack() const
    {
        Track track;
        EXPECT_TRUE(Legacy::readMemoFile(m_path, track));
        return track;
    }

    QTemporaryDir m_temp;
    std::string m_path;
};

TEST_F(LegacyMemo, NewMemoLayout)
{
    const std::tuple<int, int, std::size_t, std::uint32_t> rows[] = {
        { 0, 0, 4268, 4252 },
        { 3, 2, 4308, 4292 },
        { 100, 1, 4268 + 800 + 8, 4252 + 800 + 8 },
    };
    for (const auto& [beats, anchors, size, total] : rows) {
        const Bytes memo = Legacy::newMemoBytes(sampleTrack(beats, anchors));
        ASSERT_EQ(memo.size(), size) << beats;
        EXPECT_EQ(le32(memo, 4), total) << beats;
    }
    const Bytes memo = Legacy::newMemoBytes(sampleTrack());
    EXPECT_EQ(std::string(memo.begin(), memo.begin() + 4), "MEMO");
    // Tags in the order a new memo has them, each after the one before.
    std::size_t at = 8;
    for (const char* tag : { "CUEP", "H1PT", "H2PT", "H3PT", "H4PT", "H5PT", "H6PT", "H7PT", "H8PT", "CUEB", "WAVE",
             "BEAT", "BGPF", "WVCL" }) {
        ASSERT_EQ(std::string(memo.begin() + static_cast<long>(at), memo.begin() + static_cast<long>(at) + 4), tag)
            << at;
        const std::uint32_t length = le32(memo, at + 4);
        at += 8 + (std::string(tag) == "BGPF" ? length - 4 : length);
    }
    EXPECT_EQ(at, memo.size());
    // Cue 0 at 1000 ms is 900 frames; hot cue 1 is unset (-1); hot cue 3 is 20 s.
    EXPECT_EQ(le32(memo, 8 + 8), 900u);
    EXPECT_EQ(le32(memo, 20 + 8), 0xFFFFFFFFu);
    EXPECT_EQ(le32(memo, 8 + 3 * 12 + 8), 18000u);
    EXPECT_EQ(le32(memo, findTag(memo, "CUEB") + 8), 1280u);
    const std::size_t beat = findTag(memo, "BEAT");
    EXPECT_EQ(le32(memo, beat + 4), 32u);
    EXPECT_EQ(le32(memo, beat + 12), 3u);
    EXPECT_EQ(le32(memo, beat + 16), 450u); // 500 ms
    EXPECT_EQ(le32(memo, beat + 28), 1280u);
    const std::size_t bgpf = findTag(memo, "BGPF");
    EXPECT_EQ(le32(memo, bgpf + 4), 24u); // 8k + 8, four more than follow
    EXPECT_EQ(le32(memo, bgpf + 8), 2u);
}

TEST_F(LegacyMemo, WrittenAndReadBack)
{
    const Track track = sampleTrack();
    ASSERT_EQ(Legacy::writeMemoFile(m_path, track), MemoWrite::Created);
    EXPECT_EQ(readBytes(m_path), Legacy::newMemoBytes(track));
    const Track back = readBack();
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(back.getCuePoint(i), track.getCuePoint(i)) << i;
    EXPECT_EQ(back.slot(13), 1280u);
    EXPECT_EQ(back.beatPoints().getAverageBPM(), 128.0f);
    ASSERT_EQ(back.beatPoints().getCount(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(back.beatPoints().getBeatPosition(i), track.beatPoints().getBeatPosition(i));
        EXPECT_EQ(back.beatPoints().getBeatBPM(i), 1280u);
    }
    EXPECT_EQ(back.beatAnchors().anchors(), track.beatAnchors().anchors());
    EXPECT_EQ(back.waveform(), track.waveform());

    // Writing the record it read changes nothing.
    const Bytes before = readBytes(m_path);
    EXPECT_EQ(Legacy::writeMemoFile(m_path, back), MemoWrite::Updated);
    EXPECT_EQ(readBytes(m_path), before);
    EXPECT_EQ(otherFiles(), 0);
}

TEST_F(LegacyMemo, UpdateInPlace)
{
    ASSERT_EQ(Legacy::writeMemoFile(m_path, sampleTrack()), MemoWrite::Created);
    const Bytes before = readBytes(m_path);
    Track track = readBack();

    // A moved main cue changes its 4 value bytes only.
    static_cast<void>(track.setCuePoint(0, 2000));
    EXPECT_EQ(Legacy::writeMemoFile(m_path, track), MemoWrite::Updated);
    Bytes after = readBytes(m_path);
    EXPECT_LE(differingBytes(before, after), 4u);
    EXPECT_EQ(le32(after, 16), 1800u);
    for (std::size_t i = 0; i < before.size(); ++i) {
        if (i < 16 || i >= 20) {
            ASSERT_EQ(before[i], after[i]) << i;
        }
    }

    // A removed hot cue is -1, not a cue at 0 ms.
    track.removeCuePoint(3);
    EXPECT_EQ(Legacy::writeMemoFile(m_path, track), MemoWrite::Updated);
    after = readBytes(m_path);
    EXPECT_EQ(le32(after, 8 + 3 * 12 + 8), 0xFFFFFFFFu);
    EXPECT_EQ(readBack().getCuePoint(3), 0xFFFFFFFFu);

    // A changed waveform is written over the old one.
    auto buffers = track.waveform().getData();
    buffers[3][10] = 99;
    buffers[0][0] = -5;
    track.waveform().setData(buffers);
    EXPECT_EQ(Legacy::writeMemoFile(m_path, track), MemoWrite::Updated);
    EXPECT_EQ(readBack().waveform(), track.waveform());
    EXPECT_EQ(readBytes(m_path).size(), before.size());
    EXPECT_EQ(otherFiles(), 0);
}

TEST_F(LegacyMemo, ChangedGridIsWrittenWhole)
{
    ASSERT_EQ(Legacy::writeMemoFile(m_path, sampleTrack()), MemoWrite::Created);
    Track track = readBack();
    track.beatPoints().clearBeats();
    for (unsigned i = 0; i < 5; ++i)
        track.beatPoints().addBeat(1000 + 500 * i, 1200);
    EXPECT_EQ(Legacy::writeMemoFile(m_path, track), MemoWrite::Rewritten);
    Bytes memo = readBytes(m_path);
    EXPECT_EQ(memo.size(), 4268u + 40 + 16);
    Track back = readBack();
    ASSERT_EQ(back.beatPoints().getCount(), 5u);
    EXPECT_EQ(back.beatPoints().getBeatPosition(4), 3000u);
    EXPECT_EQ(back.getCuePoint(0), 1000u);

    track.beatAnchors().addPrimeBeatPoint(9000, 16);
    EXPECT_EQ(Legacy::writeMemoFile(m_path, track), MemoWrite::Rewritten);
    EXPECT_EQ(readBack().beatAnchors().getNumberBeats(), 3u);
    EXPECT_EQ(otherFiles(), 0);
}

TEST_F(LegacyMemo, MissingChunksAreAppended)
{
    Bytes memo = { 'M', 'E', 'M', 'O' };
    Legacy::appendLe32(memo, 12);
    chunk(memo, "CUEP", 4, le({ 450 }));
    chunk(memo, "LPP1", 4, le({ 900 }));
    writeBytes(m_path, memo);
    Track track = readBack();
    EXPECT_EQ(track.getCuePoint(0), 500u);
    EXPECT_EQ(track.getLoop().getStart(), 1000u);
    track.beatPoints().addBeat(100, 1200);
    EXPECT_EQ(Legacy::writeMemoFile(m_path, track), MemoWrite::Updated);
    const Bytes after = readBytes(m_path);
    // The two chunks stay where they were; the rest follows them.
    EXPECT_TRUE(std::equal(memo.begin() + 8, memo.end(), after.begin() + 8));
    EXPECT_EQ(after.size(), memo.size() + 4268 - 8 - 12 + 8);
    EXPECT_EQ(le32(after, 4), 12u + 4252 - 12 + 8);
    const Track back = readBack();
    EXPECT_EQ(back.getCuePoint(0), 500u);
    EXPECT_EQ(back.beatPoints().getCount(), 1u);
    EXPECT_EQ(back.getLoop().getStart(), 1000u);
}

TEST_F(LegacyMemo, TagsInsidePayloadsAreNotChunks)
{
    // An unknown chunk whose payload looks like a main cue, then the real one.
    Bytes fake;
    chunk(fake, "CUEP", 4, le({ 1234 }));
    Bytes memo = { 'M', 'E', 'M', 'O', 0, 0, 0, 0 };
    chunk(memo, "DVBR", static_cast<std::uint32_t>(fake.size()), fake);
    chunk(memo, "XTRA", 3, { 1, 2, 3 });
    writeBytes(m_path, memo);
    Track track = readBack();
    EXPECT_EQ(track.getCuePoint(0), 0xFFFFFFFFu);
    static_cast<void>(track.setCuePoint(0, 1000));
    EXPECT_EQ(Legacy::writeMemoFile(m_path, track), MemoWrite::Updated);
    const Bytes after = readBytes(m_path);
    EXPECT_TRUE(std::equal(memo.begin() + 8, memo.end(), after.begin() + 8));
    EXPECT_EQ(readBack().getCuePoint(0), 1000u);

    // BGPF is skipped by 4 + 8k, not by its length.
    Bytes grid = { 'M', 'E', 'M', 'O', 0, 0, 0, 0 };
    chunk(grid, "BGPF", 16, le({ 1, 100, 2 }));
    chunk(grid, "CUEP", 4, le({ 90 }));
    writeBytes(m_path, grid);
    const Track gridTrack = readBack();
    EXPECT_EQ(gridTrack.getCuePoint(0), 100u);
    EXPECT_EQ(gridTrack.beatAnchors().getNumberBeats(), 1u);
}

TEST_F(LegacyMemo, DamagedMemosAreReadBounded)
{
    auto base = [] {
        Bytes memo = { 'M', 'E', 'M', 'O', 0, 0, 0, 0 };
        chunk(memo, "H1PT", 4, le({ 900 }));
        return memo;
    };
    struct Row {
        const char* name;
        Bytes tail;
        MemoRead read;
    };
    Bytes beatTooLong;
    chunk(beatTooLong, "BEAT", 8 + 8 * 5, le({ 0, 5 }));
    Bytes beatWrongLength;
    chunk(beatWrongLength, "BEAT", 16, le({ 0, 2, 1, 2 }));
    beatWrongLength.insert(beatWrongLength.end(), { 'C', 'U', 'E', 'P', 4, 0, 0, 0, 9, 0, 0, 0 });
    Bytes negative;
    chunk(negative, "XTRA", 0x80000000u, {});
    Bytes oversize;
    chunk(oversize, "XTRA", 0x7FFFFFFFu, le({ 1 }));
    Bytes manyAnchors;
    chunk(manyAnchors, "BGPF", 8 * 0x20000000u + 8, le({ 0x20000000u }));
    Bytes cueLength;
    chunk(cueLength, "CUEP", 8, le({ 1, 2 }));
    Bytes cutHeader = { 'C', 'U', 'E' };
    Bytes empty;
    chunk(empty, "DPIC", 0, {});
    const Row rows[] = {
        { "beats past the end", beatTooLong, MemoRead::Stopped },
        { "beat length not 8n + 8", beatWrongLength, MemoRead::Stopped },
        { "negative length", negative, MemoRead::Stopped },
        { "length past the end", oversize, MemoRead::Stopped },
        { "anchors past the end", manyAnchors, MemoRead::Stopped },
        { "cue of length 8", cueLength, MemoRead::Stopped },
        { "header cut short", cutHeader, MemoRead::Stopped },
        { "empty chunk", empty, MemoRead::Complete },
    };
    for (const Row& row : rows) {
        Bytes memo = base();
        memo.insert(memo.end(), row.tail.begin(), row.tail.end());
        Track track;
        EXPECT_EQ(Legacy::analyzeMemoData(memo.data(), memo.size(), track), row.read) << row.name;
        EXPECT_EQ(track.getCuePoint(1), 1000u) << row.name;
        EXPECT_EQ(track.getCuePoint(0), 0xFFFFFFFFu) << row.name;
        // An update writes such a memo whole, keeping what could be read.
        writeBytes(m_path, memo);
        static_cast<void>(track.setCuePoint(2, 3000));
        const MemoWrite written = Legacy::writeMemoFile(m_path, track);
        EXPECT_EQ(written, row.read == MemoRead::Complete ? MemoWrite::Updated : MemoWrite::Rewritten) << row.name;
        const Bytes after = readBytes(m_path);
        Track back;
        EXPECT_EQ(Legacy::analyzeMemoData(after.data(), after.size(), back), MemoRead::Complete) << row.name;
        EXPECT_EQ(back.getCuePoint(1), 1000u) << row.name;
        EXPECT_EQ(back.getCuePoint(2), 3000u) << row.name;
        EXPECT_EQ(otherFiles(), 0) << row.name;
    }

    // A main cue of -1 leaves its flag as it was.
    Bytes memo = base();
    chunk(memo, "CUEP", 4, le({ 0xFFFFFFFFu }));
    Track track;
    static_cast<void>(track.setCuePoint(0, 700));
    EXPECT_EQ(Legacy::analyzeMemoData(memo.data(), memo.size(), track), MemoRead::Complete);
    EXPECT_TRUE(track.cueFlag(0));
    EXPECT_EQ(track.slot(0), 0xFFFFFFFFu);
    EXPECT_EQ(track.getCuePoint(0), 0xFFFFFFFFu);
}

TEST_F(LegacyMemo, ForeignFilesAreLeftAlone)
{
    const Bytes rows[] = {
        { 'R', 'I', 'F', 'F', 1, 2, 3, 4, 5, 6, 7, 8 },
        { 'M', 'E', 'M' },
        { 'm', 'e', 'm', 'o', 0, 0, 0, 0 },
    };
    for (const Bytes& foreign : rows) {
        writeBytes(m_path, foreign);
        Track track;
        EXPECT_TRUE(Legacy::readMemoFile(m_path, track));
        EXPECT_EQ(track.getCuePoint(0), 0xFFFFFFFFu);
        EXPECT_EQ(Legacy::writeMemoFile(m_path, sampleTrack()), MemoWrite::Refused);
        EXPECT_EQ(readBytes(m_path), foreign);
    }
    // An empty file gets a whole memo; so does "MEMO" without its total.
    for (const Bytes& start : { Bytes {}, Bytes { 'M', 'E', 'M', 'O', 1 } }) {
        writeBytes(m_path, start);
        EXPECT_NE(Legacy::writeMemoFile(m_path, sampleTrack()), MemoWrite::Refused);
        EXPECT_EQ(readBytes(m_path), Legacy::newMemoBytes(sampleTrack()));
    }
    // A file that cannot be written to fails and leaves nothing behind.
    const std::string inMissingFolder = m_temp.path().toStdString() + "/no/such/t.mmp";
    EXPECT_EQ(Legacy::writeMemoFile(inMissingFolder, sampleTrack()), MemoWrite::Failed);
    EXPECT_FALSE(exists(inMissingFolder));
    Track none;
    EXPECT_FALSE(Legacy::readMemoFile(inMissingFolder, none));
}

TEST_F(LegacyMemo, AMemoLargerThanItsBoundIsNeitherReadNorWritten)
{
    Bytes memo = { 'M', 'E', 'M', 'O', 0, 0, 0, 0 };
    chunk(memo, "H1PT", 4, le({ 900 }));
    writeBytes(m_path, memo);
    // Sparse: a file of the bound's size takes no room on the disk.
    ASSERT_EQ(::truncate(m_path.c_str(), static_cast<off_t>(Legacy::kMaxMemoBytes + 1)), 0);
    memo.resize(Legacy::kMaxMemoBytes + 1, 0);

    Track track;
    EXPECT_FALSE(Legacy::readMemoFile(m_path, track));
    EXPECT_EQ(track.getCuePoint(1), 0xFFFFFFFFu);
    EXPECT_EQ(Legacy::writeMemoFile(m_path, sampleTrack()), MemoWrite::Refused);
    EXPECT_EQ(readBytes(m_path), memo);
    EXPECT_EQ(otherFiles(), 0);
}

} // namespace
