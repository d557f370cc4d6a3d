// The track record: metadata keys, cues and loop, time units, memo paths.
#include "drivetestsupport.h"

#include "legacy/memofile.h"

#include <map>

namespace
{

using Legacy::Track;
using namespace drivetest;

TEST(LegacyTrack, MetadataKeys)
{
    Track track;
    for (int key = 0; key < 8; ++key)
        EXPECT_FALSE(track.setStringMetadataValue(key, L"text " + std::to_wstring(key))) << key;
    for (int key = 0; key < 8; ++key)
        EXPECT_EQ(track.getStringMetadataValue(key), L"text " + std::to_wstring(key)) << key;
    EXPECT_TRUE(track.setStringMetadataValue(8, L"x"));
    EXPECT_TRUE(track.setStringMetadataValue(-1, L"x"));
    EXPECT_EQ(track.getStringMetadataValue(8), L"");
    for (int key = 0; key < 7; ++key)
        EXPECT_FALSE(track.setIntMetadataValue(key, 100u + static_cast<unsigned>(key))) << key;
    for (int key = 0; key < 7; ++key)
        EXPECT_EQ(track.getIntMetadataValue(key), 100u + static_cast<unsigned>(key)) << key;
    EXPECT_TRUE(track.setIntMetadataValue(7, 1));
    EXPECT_EQ(track.getIntMetadataValue(7), 0u);
    EXPECT_EQ(track.getAbsolutePath(), L"text 5");

    // A copy from another record takes its texts and numbers, not its comment or cues.
    static_cast<void>(track.setCuePoint(0, 5));
    const Track copy(std::make_shared<Track>(track));
    EXPECT_EQ(copy.getStringMetadataValue(Track::Title), L"text 0");
    EXPECT_EQ(copy.getStringMetadataValue(Track::Comment), L"");
    EXPECT_EQ(copy.getIntMetadataValue(Track::TrackNumber), 106u);
    EXPECT_EQ(copy.getCuePoint(0), 0xFFFFFFFFu);
}

TEST(LegacyTrack, CuesAndLoop)
{
    Track track;
    EXPECT_EQ(track.getCuePoint(0), 0xFFFFFFFFu);
    EXPECT_TRUE(track.setCuePoint(0, 1500));
    EXPECT_TRUE(track.setCuePoint(9, 7000));
    EXPECT_EQ(track.getCuePoint(0), 1500u);
    EXPECT_EQ(track.getCuePoint(9), 7000u);
    EXPECT_EQ(track.getCuePoint(10), 0xFFFFFFFFu);
    EXPECT_EQ(track.getCuePoint(-1), 0xFFFFFFFFu);
    EXPECT_FALSE(track.setCuePoint(10, 5));
    track.removeCuePoint(0);
    EXPECT_EQ(track.getCuePoint(0), 0xFFFFFFFFu);
    EXPECT_EQ(track.slot(0), 0u);
    track.removeCuePoint(12);

    Legacy::Loop loop;
    static_cast<void>(loop.setStart(4000));
    static_cast<void>(loop.setEnd(8000));
    EXPECT_TRUE(track.setLoop(loop));
    EXPECT_EQ(track.getLoop().getStart(), 4000u);
    EXPECT_EQ(track.getLoop().getEnd(), 8000u);
    EXPECT_EQ(track.getCuePoint(9), 4000u); // flag 9 was set above
}

TEST(LegacyTrack, TimeUnits)
{
    const std::pair<std::int64_t, int> toFrames[]
        = { { 0, 0 }, { 1000, 900 }, { 5, 5 }, { 15, 14 }, { 1, 1 }, { -10, -9 } };
    for (const auto& row : toFrames)
        EXPECT_EQ(Legacy::convertMilliseconds2Frame(row.first), row.second) << row.first;
    const std::pair<int, int> toMs[] = { { -1, -1 }, { 0, 0 }, { 900, 1000 }, { 9, 10 }, { 1, 1 }, { 5, 6 } };
    for (const auto& row : toMs)
        EXPECT_EQ(Legacy::convertFrame2Milliseconds(row.first), row.second) << row.first;
    // Frames survive the way through milliseconds and back.
    for (int frames = 0; frames < 20000; ++frames)
        ASSERT_EQ(Legacy::convertMilliseconds2Frame(Legacy::convertFrame2Milliseconds(frames)), frames);
}

TEST(LegacyTrack, MemoPaths)
{
    struct Row {
        const wchar_t* root;
        const wchar_t* path;
        const wchar_t* file;
        const wchar_t* memo; // empty: refused
    };
    const Row rows[] = {
        { L"/Volumes/S", L"A/B/", L"Song.MP3", L"/Volumes/S/A/B/.ZDJMEMO/Song.mmp" },
        { L"/Volumes/S", L"A/B/", L"Take.aiff", L"/Volumes/S/A/B/.ZDJMEMO/Take.mff" },
        { L"/Volumes/S", L"A/B/", L"a.b.wav", L"/Volumes/S/A/B/.ZDJMEMO/a.b.mwv" },
        { L"/Volumes/S", L"A/B/", L"plain", L"/Volumes/S/A/B/.ZDJMEMO/plain.mff" },
        { L"/Volumes/S", L"A/", L"x.aac", L"/Volumes/S/A/.ZDJMEMO/x.maa" },
        { L"/Volumes/S", L"A/", L"x.mp4", L"/Volumes/S/A/.ZDJMEMO/x.mac" },
        { L"/Volumes/S", L"A/", L"x.M4A", L"/Volumes/S/A/.ZDJMEMO/x.mac" },
        { L"/Volumes/S", L"A/", L"x.aif", L"/Volumes/S/A/.ZDJMEMO/x.maf" },
        { L"/Volumes/S", L"A/", L"x.flac", L"/Volumes/S/A/.ZDJMEMO/x.mff" },
        { L"/Volumes/S/", L"/A//./B/", L"x.mp3", L"/Volumes/S/A/B/.ZDJMEMO/x.mmp" },
        { L"rel/root", L"A", L"x.mp3", L"rel/root/A/.ZDJMEMO/x.mmp" },
        // Anything that would lead outside the drive's folders is refused.
        { L"/Volumes/S", L"../A/", L"x.mp3", L"" },
        { L"/Volumes/S", L"A/../../B/", L"x.mp3", L"" },
        { L"/Volumes/S", L"A/", L"../x.mp3", L"" },
        { L"/Volumes/S", L"A/", L"sub/x.mp3", L"" },
        { L"/Volumes/S", L"A/", L"..", L"/Volumes/S/A/.ZDJMEMO/..mff" },
        { L"/Volumes/S", L"A/", L"", L"" },
        { L"", L"A/", L"x.mp3", L"" },
        { L"/Volumes/../S", L"A/", L"x.mp3", L"" },
    };
    for (const Row& row : rows)
        EXPECT_EQ(Legacy::memoFilePath(row.root, row.path, row.file), row.memo)
            << Util::WStringToString(row.path) << " " << Util::WStringToString(row.file);
}

TEST(LegacyTrack, RefusedMemoPathWritesNothing)
{
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    const std::string root = temp.path().toStdString() + "/drive";
    Track track = sampleTrack();
    track.setDriveRoot(wide(root));
    static_cast<void>(track.setStringMetadataValue(Track::Path, L"../outside/"));
    track.setFileName(L"x.mp3");
    EXPECT_TRUE(track.getMemoFilePath().empty());
    EXPECT_FALSE(track.setMemoData());
    EXPECT_FALSE(track.getMemoData());
    EXPECT_FALSE(exists(temp.path().toStdString() + "/outside"));
    EXPECT_FALSE(exists(root));
}

TEST(LegacyTrack, MemoBesideTheTrackWithNonBmpName)
{
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    const std::string root = temp.path().toStdString();
    Track track = sampleTrack();
    track.setDriveRoot(wide(root));
    static_cast<void>(track.setStringMetadataValue(Track::Path, wide("Music/\xF0\x9F\x8E\xB5 Set/")));
    track.setFileName(wide("Tr\xC3\xA4"
                           "ck \xF0\x9D\x84\x9E.mp3"));
    EXPECT_FALSE(track.isAnalyzed());
    ASSERT_TRUE(track.setMemoData());
    const std::string expected = root
        + "/Music/\xF0\x9F\x8E\xB5 Set/.ZDJMEMO/Tr\xC3\xA4"
          "ck \xF0\x9D\x84\x9E.mmp";
    EXPECT_TRUE(exists(expected));
    EXPECT_EQ(Util::WStringToString(track.getMemoFilePath()), expected);
    EXPECT_TRUE(track.isAnalyzed());

    Track back;
    back.setDriveRoot(wide(root));
    static_cast<void>(back.setStringMetadataValue(Track::Path, track.getAbsolutePath()));
    back.setFileName(track.fileName());
    ASSERT_TRUE(back.getMemoData());
    EXPECT_EQ(back.getCuePoint(0), 1000u);
    EXPECT_EQ(back.beatPoints().getCount(), 3u);

    Track missing;
    missing.setDriveRoot(wide(root));
    missing.setFileName(L"none.mp3");
    EXPECT_FALSE(missing.getMemoData());
    EXPECT_FALSE(missing.isAnalyzed());
}

// The index layer's read calls as a table: texts by master selector,
// numbers by browse selector.
class TableReader : public Legacy::TrackIndexReader
{
public:
    std::map<int, std::wstring> texts;
    std::map<int, unsigned> numbers;
    std::wstring masterText(int selector, unsigned identifier) const override
    {
        const auto it = texts.find(selector);
        return identifier == 42 && it != texts.end() ? it->second : std::wstring();
    }
    unsigned browseNumber(int selector, unsigned identifier) const override
    {
        const auto it = numbers.find(selector);
        return identifier == 42 && it != numbers.end() ? it->second : 0;
    }
};

TEST(LegacyTrack, RecordFromTheIndexes)
{
    TableReader reader;
    reader.texts = { { 5, L"Music/" }, { 9, L"a.mp3" }, { 0, L"Title" }, { 3, L"Artist" }, { 4, L"Album" },
        { 2, L"Genre" }, { 7, L"8A" }, { 8, L"Label" } };
    reader.numbers = { { 27, 3 }, { 26, 128 }, { 28, 1999 }, { 29, 7 }, { 30, 300 }, { 31, 4 }, { 32, 320 } };
    const Track track(&reader, 42);
    EXPECT_EQ(track.getAbsolutePath(), L"Music/");
    EXPECT_EQ(track.fileName(), L"a.mp3");
    EXPECT_EQ(track.getStringMetadataValue(Track::Title), L"Title");
    EXPECT_EQ(track.getStringMetadataValue(Track::Artist), L"Artist");
    EXPECT_EQ(track.getStringMetadataValue(Track::Album), L"Album");
    EXPECT_EQ(track.getStringMetadataValue(Track::Genre), L"Genre");
    EXPECT_EQ(track.getStringMetadataValue(Track::MusicKey), L"8A");
    EXPECT_EQ(track.getStringMetadataValue(Track::Label), L"Label");
    EXPECT_EQ(track.getStringMetadataValue(Track::Comment), L"");
    const std::pair<int, unsigned> numbers[]
        = { { Track::PlayCount, 3 }, { Track::Bpm, 128 }, { Track::RecordingYear, 1999 }, { Track::DateAdded, 7 },
              { Track::Duration, 300 }, { Track::TrackNumber, 4 }, { Track::BitRate, 320 } };
    for (const auto& row : numbers)
        EXPECT_EQ(track.getIntMetadataValue(row.first), row.second) << row.first;
    EXPECT_EQ(track.appli(), &reader);
}

} // namespace
