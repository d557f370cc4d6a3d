// One track refreshed from its file's tags: what a refresh that cannot read
// the file reports and leaves, the emptying of tags a file no longer has, and
// references whose track is gone; on real libraries and files made by sox.
#include "libraryfixture.h"

#include "library/libraryaccess/tracktags.h"

#include "librarian/facade/device.h"

#include "trackdata/metadata/metadatawriter.h"

#include "ulvo/filefactory.h"
#include "ulvo/pathutils.h"

#include <QProcess>

using namespace libraryaccesstest;

namespace
{

class TrackTagsTest : public LibraryFixture
{
protected:
    // A second of silence written by sox, titled through the tag writer.
    std::string titledFile(const std::string& name, const QString& title)
    {
        const std::string path = musicFile(name);
        const int status = QProcess::execute(
            "sox", { "-n", "-r", "44100", "-c", "2", QString::fromStdString(path), "trim", "0", "1" });
        EXPECT_EQ(status, 0) << "sox";
        EXPECT_TRUE(MetaDataWriter::updateMetadata(
            std::make_shared<ulvoFileFactory>(false), QString::fromStdString(path), MetaData::Title, title));
        return path;
    }

    // A stored track of the file with an artist of its own.
    LibrarianTrackPointer storedTrack(const std::string& path)
    {
        auto track = std::make_shared<librarian::Track>();
        track->_path.setValue(path);
        track->_filename.setValue("stored");
        track->_title.setValue("Stored title");
        track->_artist.setValue("Stored artist");
        EXPECT_EQ(librarian->addTrack(*track), librarian::Ok);
        return track;
    }

    static TrackTags::Options full(bool replaceTags = false)
    {
        TrackTags::Options options;
        options.albumArt = false;
        options.performanceData = false;
        options.replaceTags = replaceTags;
        return options;
    }
};

TEST_F(TrackTagsTest, AFileThatCannotBeReadSaysWhyAndLeavesTheRecord)
{
    const auto track = addTrack("empty.mp3"); // an empty file
    track->_artist.setValue("Mine");
    ASSERT_EQ(track->save(), librarian::Ok);
    for (const bool quick : { false, true }) {
        TrackTags::Options options = full(true);
        options.quick = quick;
        const TrackTags::Result result = TrackTags::refreshFromFile(*librarian, track, options);
        EXPECT_FALSE(result.succeeded()) << quick;
        EXPECT_EQ(result.outcome, TrackTags::Outcome::Unreadable) << quick;
        EXPECT_EQ(result.problem, "the file is empty") << quick;
        EXPECT_FALSE(track->hasChangedColumns()) << quick;
        EXPECT_EQ(track->_artist.getValue(), "Mine") << quick;
    }

    const auto missing = storedTrack(musicFile("missing.mp3"));
    const TrackTags::Result gone = TrackTags::refreshFromFile(*librarian, missing, full());
    EXPECT_EQ(gone.outcome, TrackTags::Outcome::Unreadable);
    EXPECT_EQ(gone.problem, "the file cannot be opened");
}

TEST_F(TrackTagsTest, ReplacingTagsEmptiesWhatTheFileNoLongerHas)
{
    const std::string path = titledFile("titled.flac", "From the file");
    const auto kept = storedTrack(path);
    const TrackTags::Result added = TrackTags::refreshFromFile(*librarian, kept, full());
    ASSERT_EQ(added.outcome, TrackTags::Outcome::Refreshed) << added.problem;
    EXPECT_EQ(added.track, kept);
    EXPECT_EQ(kept->_title.getValue(), "From the file");
    EXPECT_EQ(kept->_artist.getValue(), "Stored artist") << "no artist tag: the stored one stays";

    const auto replaced = storedTrack(titledFile("replaced.flac", "From the file"));
    ASSERT_TRUE(TrackTags::refreshFromFile(*librarian, replaced, full(true)).succeeded());
    EXPECT_EQ(replaced->_title.getValue(), "From the file");
    EXPECT_EQ(replaced->_artist.getValue(), "");
    // In memory only: the stored row still has its own values.
    EXPECT_TRUE(replaced->_artist.hasChanged());
}

TEST_F(TrackTagsTest, AQuickRefreshWithoutPerformanceDataOfACompleteTrackReadsNothing)
{
    const auto track = storedTrack(musicFile("missing.mp3"));
    track->_bpm.setValue(120);
    track->_key.setValue(3);
    track->_zvx7000Compatibility.setValue(1);
    TrackTags::Options options = full();
    options.quick = true;
    const TrackTags::Result result = TrackTags::refreshFromFile(*librarian, track, options);
    EXPECT_EQ(result.outcome, TrackTags::Outcome::NothingToRead);
    EXPECT_TRUE(result.succeeded());
}

TEST_F(TrackTagsTest, AReferenceWhoseTrackIsGoneIsNotRefreshed)
{
    QTemporaryDir roots;
    ulvoUtils::path::setAdditionalDeviceRoots({ roots.path() });
    QDir(roots.path()).mkpath("USB");
    const std::string drive = roots.path().toStdString() + "/USB";
    const auto origin = addDriveTrack(drive, "a.mp3");
    const auto computer = librarian->getDefaultDevice()->getDatabase(librarian::NormalDatabase);
    long long referenceId = -1;
    ASSERT_EQ(librarian->copyOrUpdateTrackReferenceToDatabase(computer, *origin, referenceId), librarian::Ok);
    const auto reference = librarian->getTrackByUniversalId(computer->convertIdToUniversalId(referenceId));
    ASSERT_TRUE(reference && reference->_isExternalTrack.getValue());
    // The referenced track goes behind the library's back.
    const std::string driveLibrary = drive + librarian::Librarian::kLibraryDirectory + "/m.db";
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(driveLibrary.c_str(), &db), SQLITE_OK);
    const std::string sql = "DELETE FROM Track WHERE id = " + std::to_string(origin->_id.getValue());
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);

    const TrackTags::Result result = TrackTags::refreshFromFile(*librarian, reference, full());
    EXPECT_EQ(result.outcome, TrackTags::Outcome::NoReferencedTrack);
    EXPECT_FALSE(result.succeeded());
    EXPECT_FALSE(result.problem.empty());
    ulvoUtils::path::setAdditionalDeviceRoots({});
}

} // namespace
