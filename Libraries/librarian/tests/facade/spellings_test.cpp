// File names are bytes: two names that differ only in Unicode normal form
// are two files with a track each. Another spelling of a path is tried only
// when no row has the exact one, and only when it names no file itself (a
// library written on a system that spells the name otherwise).
#include "pathstestsupport.h"

#include <filesystem>
#include <fstream>
#include <ostream>

namespace facadetest
{
namespace
{

using librariantest::sqliteCli;
using librariantest::sqliteCliLines;

// "Chloé" composed (é as one code point) and decomposed (e and a combining accent).
const std::string kComposed = "Chlo\xC3\xA9";
const std::string kDecomposed = "Chloe\xCC\x81";

class Spellings : public PathsTest
{
protected:
    std::string onDrive(const std::string& name) const { return usb1 + "/" + name; }

    // Creates the file and its folders.
    static void create(const std::string& path)
    {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path) << "audio";
    }

    // Adds the paths in one batch; their universal ids.
    std::vector<long long> add(const std::vector<std::string>& paths)
    {
        auto pairs = batch(paths);
        EXPECT_EQ(librarian->addTracksWithPerformanceData(pairs, NormalDatabase, DatabaseInterruptor()), Ok);
        std::vector<long long> ids;
        for (const auto& pair : pairs)
            ids.push_back(pair.first->getUniversalId());
        return ids;
    }

    long long foundId(const std::string& path) const
    {
        const auto track = librarian->findTrackByPath(path);
        return track ? track->getUniversalId() : Librarian::kInvalidTrackId;
    }
};

TEST_F(Spellings, TwinFilesAreTwoTracksEachFoundByItsOwnPath)
{
    ASSERT_NE(kComposed, kDecomposed);
    const std::vector<std::string> twins { onDrive(kComposed + " Remix.flac"), onDrive(kDecomposed + " Remix.flac") };
    for (const std::string& twin : twins)
        create(twin);
    const std::vector<long long> ids = add(twins);
    ASSERT_NE(ids[0], ids[1]);
    EXPECT_EQ(sqliteCli(driveFile(usb1, "m.db"), "SELECT count(*) FROM Track"), "2");
    for (std::size_t i = 0; i < twins.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(foundId(twins[i]), ids[i]);
        EXPECT_TRUE(librarian->isTrackInLibrarian(twins[i]));
    }
}

struct OtherSpelling {
    const char* name;
    // Which files exist.
    bool composedFile;
    bool decomposedFile;
    // Whether the row stored under the composed spelling is found by the
    // decomposed path.
    bool found;
};

void PrintTo(const OtherSpelling& files, std::ostream* out)
{
    *out << files.name;
}

class RowUnderAnotherSpelling : public Spellings, public ::testing::WithParamInterface<OtherSpelling>
{
};

TEST_P(RowUnderAnotherSpelling, IsFoundUnlessBothSpellingsNameFiles)
{
    const OtherSpelling& files = GetParam();
    const std::string composed = onDrive(kComposed + " Remix.flac");
    const std::string decomposed = onDrive(kDecomposed + " Remix.flac");
    if (files.composedFile)
        create(composed);
    if (files.decomposedFile)
        create(decomposed);
    const long long id = add({ composed }).front();

    EXPECT_EQ(foundId(composed), id) << "the exact spelling";
    EXPECT_EQ(foundId(decomposed), files.found ? id : Librarian::kInvalidTrackId);
    EXPECT_EQ(librarian->isTrackInLibrarian(decomposed), files.found);
    const auto usb1Library = librarian->getDatabaseForFilePath(decomposed);
    ASSERT_TRUE(usb1Library);
    EXPECT_EQ(usb1Library->isTrackInDatabase(decomposed), files.found);
}

INSTANTIATE_TEST_SUITE_P(Files, RowUnderAnotherSpelling,
    ::testing::Values(OtherSpelling { "WrittenElsewhere", false, true, true },
        OtherSpelling { "Twins", true, true, false }, OtherSpelling { "OnlyTheStoredSpelling", true, false, true },
        OtherSpelling { "NoFile", false, false, true }),
    [](const ::testing::TestParamInfo<OtherSpelling>& info) { return std::string(info.param.name); });

struct FolderRemoval {
    const char* name;
    bool twinFolderExists;
    QStringList left;
};

void PrintTo(const FolderRemoval& removal, std::ostream* out)
{
    *out << removal.name;
}

class FolderRemovals : public Spellings, public ::testing::WithParamInterface<FolderRemoval>
{
};

TEST_P(FolderRemovals, TakeATwinFoldersRowsOnlyWhenThatFolderIsMissing)
{
    std::filesystem::create_directories(onDrive(kComposed));
    if (GetParam().twinFolderExists)
        std::filesystem::create_directories(onDrive(kDecomposed));
    add({ onDrive(kComposed + "/a.mp3"), onDrive(kComposed + "/b.mp3"), onDrive(kDecomposed + "/a.mp3"),
        onDrive("Other/c.mp3") });
    const auto usb1Library = librarian->getDatabaseForFilePath(onDrive("x.mp3"));
    ASSERT_TRUE(usb1Library);

    ASSERT_EQ(Track::removeAllStartingWithPath(onDrive(kComposed), *usb1Library->getDatabaseConnectionMetaData()), Ok);
    EXPECT_EQ(sqliteCliLines(driveFile(usb1, "m.db"), "SELECT path FROM Track ORDER BY id"), GetParam().left);
}

INSTANTIATE_TEST_SUITE_P(Folders, FolderRemovals,
    ::testing::Values(FolderRemoval { "TwinFolderExists", true,
                          { QString::fromStdString("../" + kDecomposed + "/a.mp3"), "../Other/c.mp3" } },
        FolderRemoval { "TwinFolderMissing", false, { "../Other/c.mp3" } }),
    [](const ::testing::TestParamInfo<FolderRemoval>& info) { return std::string(info.param.name); });

// Paths and file names looked up many at once are answered as each alone:
// twin spellings, a row found only under another spelling, a file of the
// computer's library, a reference in a mirror behind the library's own
// track, a path asked twice, paths of no track, and more than one
// statement's worth of paths.
TEST_F(Spellings, ManyPathsAtOnceAreAnsweredAsEachAlone)
{
    const std::vector<std::string> twins { onDrive(kComposed + " Remix.flac"), onDrive(kDecomposed + " Remix.flac") };
    for (const std::string& twin : twins)
        create(twin);
    const std::string elsewhere = onDrive("Else/" + kComposed + ".mp3");
    create(onDrive("Else/" + kDecomposed + ".mp3"));
    std::vector<std::string> stored { twins[0], twins[1], elsewhere, computerFolder("Music") + "/home.mp3" };
    for (std::size_t i = 0; i < Track::kTracksPerStatement + 100; ++i)
        stored.push_back(onDrive("Many/" + std::to_string(i) + ".mp3"));
    stored.push_back(onDrive("Other/0.mp3"));
    (void)add(stored);
    const std::string mirrored = onDrive("tune.mp3");
    (void)storeIn(librarian->getITunesDatabase(), mirrored);
    (void)add({ mirrored });

    std::vector<std::string> asked = stored;
    asked.insert(asked.end(),
        { onDrive("Else/" + kDecomposed + ".mp3"), mirrored, twins[1], onDrive("none.mp3"), "/nowhere/at/all.mp3",
            "" });
    const auto idOf = [](const std::shared_ptr<Track>& track) {
        return track ? track->getUniversalId() : Librarian::kInvalidTrackId;
    };
    const auto together = librarian->findTracksByPathsInAllDatabases(asked);
    ASSERT_EQ(together.size(), asked.size());
    const auto drive = librarian->getDatabaseForFilePath(twins[0]);
    ASSERT_TRUE(drive);
    const auto inDrive = drive->findTracksByPaths(asked);
    ASSERT_EQ(inDrive.size(), asked.size());
    for (std::size_t i = 0; i < asked.size(); ++i) {
        SCOPED_TRACE(asked[i]);
        EXPECT_EQ(idOf(together[i]), idOf(librarian->findTrackByPathInAllDatabases(asked[i])));
        EXPECT_EQ(idOf(inDrive[i]), idOf(drive->findTrackByPath(asked[i])));
        if (together[i]) {
            EXPECT_EQ(together[i]->getAbsoluteFilePath(),
                librarian->findTrackByPathInAllDatabases(asked[i])->getAbsoluteFilePath());
        }
    }
    EXPECT_NE(idOf(together[stored.size()]), Librarian::kInvalidTrackId) << "found under the other spelling";
    EXPECT_FALSE(together[stored.size() + 1]->_isExternalTrack.getValue()) << "the library's own track first";

    const std::vector<std::string> names { kComposed + " Remix.flac", kDecomposed + ".mp3", "0.mp3", "none.mp3",
        "0.mp3", "" };
    const auto byNames = drive->findAllTracksByFilenames(names);
    ASSERT_EQ(byNames.size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(names[i]);
        std::vector<long long> alone;
        for (const auto& track : drive->findAllTracksByFilename(names[i]))
            alone.push_back(idOf(track));
        std::vector<long long> batched;
        for (const auto& track : byNames[i])
            batched.push_back(idOf(track));
        EXPECT_EQ(batched, alone);
    }
    EXPECT_EQ(byNames[2].size(), 2u) << "two files of one name";
}

} // namespace
} // namespace facadetest
