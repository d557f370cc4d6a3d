// Removing tracks: the database rows, the handing over of references, and
// which files on disk go with them.

#include "refusinglibrary.h"
#include "removalfixture.h"

#include "libjobs/removal/removetracksjob.h"

#include "testsupport/logcapture.h"
#include "testsupport/sqlitecli.h"

namespace
{

using namespace libjobstest;
using librarian::Track;

class RemoveTracksJobTest : public RemovalTest
{
protected:
    ThreadWeaver::JobPointer runRemoval(
        const std::vector<long long>& ids, const QString& drumDecks = {}, ulvoWeaver::ProgressInterface* sink = nullptr)
    {
        auto* job = new RemoveTracksJob(ids, librarian);
        job->setDrumDecksPath(drumDecks);
        job->setProgressInterface(sink);
        const ThreadWeaver::JobPointer pointer(job);
        runAll({ pointer });
        return pointer;
    }
    std::string trackCount() const { return query("m.db", "SELECT count(*) FROM Track"); }
};

TEST_F(RemoveTracksJobTest, RemovesTheTracksAndKeepsTheUsersOwnFiles)
{
    const QString own = QString::fromStdString(file("Music/own.mp3"));
    const long long first = addFileTrack(own)->getUniversalId();
    const long long second = addFileTrack(QString::fromStdString(file("second.mp3")))->getUniversalId();
    RecordingSink sink;
    const ThreadWeaver::JobPointer job = runRemoval({ first, second }, {}, &sink);
    EXPECT_EQ(job->status(), ThreadWeaver::JobInterface::Status_Success);
    EXPECT_EQ(trackCount(), "0");
    EXPECT_TRUE(QFileInfo::exists(own));
    EXPECT_EQ(sink.messages(), (QStringList { "2 remaining", "1 remaining" }));
    EXPECT_EQ(sink.progress(), (std::vector<float> { 0.5f, 1.0f, 1.0f }));
}

TEST_F(RemoveTracksJobTest, AnEmptyListRemovesNothingAndEndsAtOne)
{
    addFileTrack(QString::fromStdString(file("stays.mp3")));
    RecordingSink sink;
    const ThreadWeaver::JobPointer job = runRemoval({}, {}, &sink);
    EXPECT_EQ(job->status(), ThreadWeaver::JobInterface::Status_Success);
    EXPECT_EQ(trackCount(), "1");
    EXPECT_TRUE(sink.messages().isEmpty());
    EXPECT_EQ(sink.progress(), (std::vector<float> { 1.0f }));
}

TEST_F(RemoveTracksJobTest, ACopiedFileGoesWithItsEmptyFoldersUpToTheLibraryFolder)
{
    const QString copy = libraryFolder() + "/Music/Artist/Album/copy.mp3";
    const QString neighbour = libraryFolder() + "/Music/Other/neighbour.mp3";
    makeFile(neighbour);
    const long long id = addFileTrack(copy, true)->getUniversalId();
    EXPECT_EQ(query("m.db", "SELECT count(*) FROM CopiedTrack"), "1");

    const ThreadWeaver::JobPointer job = runRemoval({ id });
    EXPECT_EQ(job->status(), ThreadWeaver::JobInterface::Status_Success);
    EXPECT_EQ(trackCount(), "0");
    EXPECT_FALSE(QFileInfo::exists(copy));
    EXPECT_FALSE(QFileInfo::exists(libraryFolder() + "/Music/Artist"));
    EXPECT_TRUE(QFileInfo::exists(neighbour));
    EXPECT_TRUE(QFileInfo(libraryFolder()).isDir());
}

TEST_F(RemoveTracksJobTest, ACopiedMarkOnAFileOutsideTheLibraryFolderDeletesNothing)
{
    const QString own = QString::fromStdString(file("Music/own.mp3"));
    const long long id = addFileTrack(own, true)->getUniversalId();
    const testsupport::LogCapture log;
    runRemoval({ id });
    EXPECT_EQ(trackCount(), "0");
    EXPECT_TRUE(QFileInfo::exists(own));
    EXPECT_TRUE(log.contains("Not deleting a copied file outside its library folder: " + own));
}

TEST_F(RemoveTracksJobTest, ALinkInsideTheLibraryFolderDoesNotLeadADeletionOut)
{
    // A folder link and a file link, both pointing out of the library.
    QDir(outside.path()).mkpath(QStringLiteral("Music"));
    const QString target = outside.write(QStringLiteral("Music/song.mp3"), {});
    const QString single = outside.write(QStringLiteral("single.mp3"), {});
    QDir().mkpath(libraryFolder() + "/Files");
    ASSERT_TRUE(QFile::link(outside.file("Music"), libraryFolder() + "/Linked"));
    ASSERT_TRUE(QFile::link(single, libraryFolder() + "/Files/single.mp3"));
    const std::vector<long long> ids { addFileTrack(libraryFolder() + "/Linked/song.mp3", true)->getUniversalId(),
        addFileTrack(libraryFolder() + "/Files/single.mp3", true)->getUniversalId() };
    const testsupport::LogCapture log;
    runRemoval(ids);
    EXPECT_EQ(trackCount(), "0");
    EXPECT_TRUE(QFileInfo::exists(target));
    EXPECT_TRUE(QFileInfo::exists(single));
    EXPECT_TRUE(QFileInfo(libraryFolder() + "/Files/single.mp3").isSymLink());
    EXPECT_EQ(log.count("Not deleting a copied file outside its library folder"), 2);
}

TEST_F(RemoveTracksJobTest, AMissingCopiedFileIsLogged)
{
    const QString copy = libraryFolder() + "/Music/gone.mp3";
    const long long id = addFileTrack(copy, true)->getUniversalId();
    QFile::remove(copy);
    const testsupport::LogCapture log;
    runRemoval({ id });
    EXPECT_EQ(trackCount(), "0");
    EXPECT_TRUE(log.contains("Unable to remove file " + copy + " - File doesn't exist."));
}

TEST_F(RemoveTracksJobTest, DrumSetFilesGoOnlyFromTheDrumDecksFolder)
{
    const QString drumDecks = computer.file("DrumDecks");
    const QString inside = drumDecks + "/Kit.jdrumset";
    const QString elsewhere = outside.file("Kit.jdrumset");
    const long long insideId = addFileTrack(inside, false, 2)->getUniversalId();
    const long long elsewhereId = addFileTrack(elsewhere, false, 2)->getUniversalId();
    const QString clip = drumDecks + "/Clips.jclipset";
    const long long clipId = addFileTrack(clip, false, 3)->getUniversalId();

    const testsupport::LogCapture log;
    runRemoval({ insideId, elsewhereId, clipId }, drumDecks);
    EXPECT_EQ(query("m.db", "SELECT count(*) FROM Track"), "0");
    EXPECT_EQ(refreshfixtures::query(computerFile("m.db"), "SELECT count(*) FROM Track"), "0");
    EXPECT_FALSE(QFileInfo::exists(inside));
    EXPECT_TRUE(QFileInfo::exists(elsewhere));
    EXPECT_TRUE(QFileInfo::exists(clip)) << "only drum sets are deleted";
    EXPECT_TRUE(log.contains("Not deleting a drum set file outside the drum decks folder: " + elsewhere));
}

TEST_F(RemoveTracksJobTest, WithoutADrumDecksFolderNoDrumSetFileGoes)
{
    const QString set = computer.file("DrumDecks/Kit.jdrumset");
    const long long id = addFileTrack(set, false, 2)->getUniversalId();
    const testsupport::LogCapture log;
    runRemoval({ id });
    EXPECT_EQ(refreshfixtures::query(computerFile("m.db"), "SELECT count(*) FROM Track"), "0");
    EXPECT_TRUE(QFileInfo::exists(set));
    EXPECT_TRUE(log.contains("No drum decks folder, keeping drum set file: " + set));
}

TEST_F(RemoveTracksJobTest, AReferenceOfAnotherKindBecomesAFullTrack)
{
    const std::shared_ptr<Track> origin = addFileTrack(QString::fromStdString(file("song.mp3")));
    long long mirrorRow = -1;
    long long iTunesRow = -1;
    ASSERT_EQ(librarian->copyOrUpdateTrackReferenceToDatabase(librarian->getFilesystemDatabase(), *origin, mirrorRow),
        librarian::Ok);
    ASSERT_EQ(librarian->copyOrUpdateTrackReferenceToDatabase(librarian->getITunesDatabase(), *origin, iTunesRow),
        librarian::Ok);

    const ThreadWeaver::JobPointer job = runRemoval({ origin->getUniversalId() });
    EXPECT_EQ(job->status(), ThreadWeaver::JobInterface::Status_Success);
    EXPECT_EQ(trackCount(), "0");
    EXPECT_EQ(refreshfixtures::query(computerFile("fsm.db"),
                  "SELECT isExternalTrack || ' ' || ifnull(uuidOfExternalDatabase, 'NULL') || ' ' "
                  "|| ifnull(idTrackInExternalDatabase, 'NULL') FROM Track"),
        "0 NULL NULL");
    const std::string mirrorUuid = refreshfixtures::query(computerFile("fsm.db"), "SELECT uuid FROM Information");
    EXPECT_EQ(refreshfixtures::query(computerFile("itm.db"),
                  "SELECT isExternalTrack || ' ' || uuidOfExternalDatabase || ' ' || idTrackInExternalDatabase "
                  "FROM Track"),
        "1 " + mirrorUuid + " " + std::to_string(mirrorRow));
}

// The window holds the mirrors' references, read before another program
// stored a title and a rating in them: the one that takes the track over and
// the one pointed at it store only where their origin is, and both keep what
// the other program stored.
TEST_F(RemoveTracksJobTest, ReferencesTakingTheTrackOverKeepWhatAnotherProgramStoredSinceTheyWereRead)
{
    const std::shared_ptr<Track> origin = addFileTrack(QString::fromStdString(file("song.mp3")));
    long long mirrorRow = -1;
    long long iTunesRow = -1;
    const auto mirror = librarian->getFilesystemDatabase();
    const auto iTunes = librarian->getITunesDatabase();
    ASSERT_EQ(librarian->copyOrUpdateTrackReferenceToDatabase(mirror, *origin, mirrorRow), librarian::Ok);
    ASSERT_EQ(librarian->copyOrUpdateTrackReferenceToDatabase(iTunes, *origin, iTunesRow), librarian::Ok);
    const std::vector<std::shared_ptr<Track>> shown { mirror->getTrackByUniversalId(
                                                          mirror->convertIdToUniversalId(mirrorRow)),
        iTunes->getTrackByUniversalId(iTunes->convertIdToUniversalId(iTunesRow)) };
    ASSERT_TRUE(shown[0] && shown[1]);
    for (const char* name : { "fsm.db", "itm.db" })
        testsupport::sqliteWaiting(QString::fromStdString(computerFile(name)),
            "INSERT OR REPLACE INTO MetaData (id, type, text) SELECT id, 1, 'Renamed' FROM Track;"
            "INSERT OR REPLACE INTO MetaDataInteger (id, type, value) SELECT id, 5, 80 FROM Track;");

    const ThreadWeaver::JobPointer job = runRemoval({ origin->getUniversalId() });
    EXPECT_EQ(job->status(), ThreadWeaver::JobInterface::Status_Success);
    EXPECT_EQ(trackCount(), "0");
    const std::string mirrorUuid = refreshfixtures::query(computerFile("fsm.db"), "SELECT uuid FROM Information");
    const struct {
        const char* file;
        std::string origin;
    } holders[] { { "fsm.db", "0 NULL NULL" }, { "itm.db", "1 " + mirrorUuid + " " + std::to_string(mirrorRow) } };
    for (const auto& holder : holders) {
        SCOPED_TRACE(holder.file);
        const std::string metaData = computerFile(holder.file);
        EXPECT_EQ(refreshfixtures::query(metaData,
                      "SELECT isExternalTrack || ' ' || ifnull(uuidOfExternalDatabase, 'NULL') || ' ' "
                      "|| ifnull(idTrackInExternalDatabase, 'NULL') FROM Track"),
            holder.origin);
        EXPECT_EQ(refreshfixtures::query(metaData, "SELECT text FROM MetaData WHERE type = 1"), "Renamed");
        EXPECT_EQ(refreshfixtures::query(metaData, "SELECT value FROM MetaDataInteger WHERE type = 5"), "80");
    }
    EXPECT_EQ(shown[0]->_title.getValue(), "Renamed") << "the window's record holds what is stored";
}

TEST_F(RemoveTracksJobTest, ACopiedFileStaysWhenAReferenceTookTheTrackOver)
{
    const QString copy = libraryFolder() + "/Music/copy.mp3";
    const std::shared_ptr<Track> origin = addFileTrack(copy, true);
    ASSERT_EQ(
        librarian->copyOrUpdateTrackReferenceToDatabase(librarian->getFilesystemDatabase(), *origin), librarian::Ok);

    runRemoval({ origin->getUniversalId() });
    EXPECT_EQ(trackCount(), "0");
    EXPECT_EQ(refreshfixtures::query(computerFile("fsm.db"), "SELECT isExternalTrack || ' ' || path FROM Track"),
        "0 " + copy.toStdString());
    EXPECT_TRUE(QFileInfo::exists(copy)) << "the mirror's track uses the file";
}

TEST_F(RemoveTracksJobTest, ATrackWhoseReferenceTheLibraryRefusesToPromoteStaysWithItsFile)
{
    const QString copy = libraryFolder() + "/Music/copy.mp3";
    const std::shared_ptr<Track> origin = addFileTrack(copy, true);
    const long long other = addFileTrack(QString::fromStdString(file("other.mp3")))->getUniversalId();
    ASSERT_EQ(
        librarian->copyOrUpdateTrackReferenceToDatabase(librarian->getFilesystemDatabase(), *origin), librarian::Ok);
    refuseChanges(computerFile("fsm.db"), { "Track", "MetaData" });

    const ThreadWeaver::JobPointer job = runRemoval({ origin->getUniversalId(), other });
    EXPECT_EQ(job->status(), ThreadWeaver::JobInterface::Status_Failed);
    EXPECT_EQ(dynamic_cast<const Job&>(*job).error(),
        R"({"message":"The library refused 1 changes: the tracks concerned and their files stay",)"
        R"("title":"Removing tracks"})");
    EXPECT_EQ(query("m.db", "SELECT group_concat(filename) FROM Track"), "copy.mp3");
    EXPECT_EQ(refreshfixtures::query(computerFile("fsm.db"), "SELECT isExternalTrack FROM Track"), "1");
    EXPECT_TRUE(QFileInfo::exists(copy));
}

TEST_F(RemoveTracksJobTest, AReferenceOfTheSameKindGoesWithItsOrigin)
{
    QDir(m_roots.path()).mkpath(QStringLiteral("Drive2"));
    const std::string other = m_roots.path().toStdString() + "/Drive2";
    const auto otherLibrary = librarian->getOrCreateDatabaseForFilePath(other + "/x.mp3", librarian::NormalDatabase);
    ASSERT_TRUE(otherLibrary);
    const std::shared_ptr<Track> origin = addFileTrack(QString::fromStdString(file("song.mp3")));
    ASSERT_EQ(librarian->copyOrUpdateTrackReferenceToDatabase(otherLibrary, *origin), librarian::Ok);
    const std::string otherMetaData = other + librarian::Librarian::kLibraryDirectory + "/m.db";
    ASSERT_EQ(refreshfixtures::query(otherMetaData, "SELECT isExternalTrack FROM Track"), "1");

    runRemoval({ origin->getUniversalId() });
    EXPECT_EQ(trackCount(), "0");
    EXPECT_EQ(refreshfixtures::query(otherMetaData, "SELECT count(*) FROM Track"), "0");
}

TEST_F(RemoveTracksJobTest, AReferenceWithoutItsOriginIsLoggedAndStillRemoved)
{
    const std::shared_ptr<Track> origin = addFileTrack(QString::fromStdString(file("song.mp3")));
    long long row = -1;
    const auto mirror = librarian->getFilesystemDatabase();
    ASSERT_EQ(librarian->copyOrUpdateTrackReferenceToDatabase(mirror, *origin, row), librarian::Ok);
    const long long reference = mirror->convertIdToUniversalId(row);
    // The origin's row goes behind the library's back.
    const auto connection = origin->getDatabase().lock()->getDatabaseConnectionMetaData();
    ASSERT_EQ(Track::remove(*connection, { origin->_id.getValue() }), librarian::Ok);

    const testsupport::LogCapture log;
    runRemoval({ reference });
    EXPECT_TRUE(log.contains("Failed to get track origin " + QString::fromStdString(file("song.mp3"))));
    EXPECT_EQ(refreshfixtures::query(computerFile("fsm.db"), "SELECT count(*) FROM Track"), "0");
}

TEST_F(RemoveTracksJobTest, AfterAnAbortOnlyTheHandledTracksAreRemoved)
{
    const QString firstCopy = libraryFolder() + "/Music/first.mp3";
    const QString secondCopy = libraryFolder() + "/Music/second.mp3";
    const long long first = addFileTrack(firstCopy, true)->getUniversalId();
    const long long second = addFileTrack(secondCopy, true)->getUniversalId();
    const long long third = addFileTrack(QString::fromStdString(file("third.mp3")))->getUniversalId();

    AbortingSink sink(QStringLiteral("3 remaining"));
    const ThreadWeaver::JobPointer job = runRemoval({ first, second, third }, {}, &sink);
    EXPECT_EQ(job->status(), ThreadWeaver::JobInterface::Status_Aborted);
    EXPECT_EQ(sink.messages(), QStringList { "3 remaining" });
    EXPECT_EQ(sink.progress().back(), 1.0f);
    EXPECT_FALSE(librarian->getTrackByUniversalId(first));
    EXPECT_TRUE(librarian->getTrackByUniversalId(second));
    EXPECT_TRUE(librarian->getTrackByUniversalId(third));
    EXPECT_EQ(trackCount(), "2");
    EXPECT_FALSE(QFileInfo::exists(firstCopy));
    EXPECT_TRUE(QFileInfo::exists(secondCopy));
}

TEST_F(RemoveTracksJobTest, TheFolderWalkStopsAtItsBoundaryAndAtHiddenEntries)
{
    const QString boundary = outside.file("Library");
    QDir().mkpath(boundary + "/a/b/c");
    QDir().mkpath(boundary + "/hidden/d");
    outside.write(QStringLiteral("Library/hidden/.keep"), {});

    RemoveTracksJob::removeDirectoryIfEmptyAndRemoveParentsIfEmptyAfterRemoval(boundary + "/a/b/c", boundary);
    EXPECT_FALSE(QFileInfo::exists(boundary + "/a"));
    EXPECT_TRUE(QFileInfo(boundary).isDir());

    RemoveTracksJob::removeDirectoryIfEmptyAndRemoveParentsIfEmptyAfterRemoval(boundary + "/hidden/d", boundary);
    EXPECT_FALSE(QFileInfo::exists(boundary + "/hidden/d"));
    EXPECT_TRUE(QFileInfo::exists(boundary + "/hidden/.keep"));

    // A folder outside the boundary is left alone.
    QDir().mkpath(outside.file("Elsewhere/e"));
    RemoveTracksJob::removeDirectoryIfEmptyAndRemoveParentsIfEmptyAfterRemoval(outside.file("Elsewhere/e"), boundary);
    EXPECT_TRUE(QFileInfo(outside.file("Elsewhere/e")).isDir());
}

} // namespace
