// Adding files through the file browser's mirror of the file system, and
// bringing mirrored tracks into the library.

#include "audiofiles.h"
#include "refreshfixtures.h"

#include "libjobs/adding/addtracksjob.h"

#include "librarian/facade/trackcollection.h"

#include <ThreadWeaver/Queue>

#include <QUrl>

namespace
{

using librarian::TrackCollection;

class MirrorTest : public ::testing::Test
{
protected:
    QSharedPointer<AddTracksJob> makeJob(const std::string& file, librarian::ETrackCollectionType collectionType)
    {
        auto job
            = QSharedPointer<AddTracksJob>::create(QList<QUrl> { QUrl::fromLocalFile(QString::fromStdString(file)) },
                true, library.librarian, QString(), QString(), QString());
        if (collectionType != librarian::TrackCollectionNone)
            job->setTrackCollectionToAppendTracksTo(TrackCollection::createTrackCollectionAndRegisterAtLibrarian(
                *library.librarian, collectionType, false));
        return job;
    }
    static void run(const QSharedPointer<AddTracksJob>& job)
    {
        ThreadWeaver::Queue queue;
        queue.enqueue(job);
        queue.finish();
        EXPECT_EQ(job->status(), ThreadWeaver::JobInterface::Status_Success);
    }
    std::string mirror(const std::string& sql) const
    {
        return refreshfixtures::query(library.folder() + "/Library/fsm.db", sql);
    }

    const testsupport::TempFolder folder;
    refreshfixtures::Library library { folder };
};

TEST_F(MirrorTest, AMirroredFileIsMovedIntoTheLibraryWhenAdded)
{
    const std::string song = library.musicFile("song.mp3");
    ASSERT_TRUE(libjobstest::makeMp3(QString::fromStdString(song), { "title=Tagged" }));

    const auto browse = makeJob(song, librarian::TrackCollectionFilesystem);
    run(browse);
    ASSERT_EQ(browse->universalIdsOfAddedTracks().size(), 1u);
    EXPECT_EQ(mirror("SELECT COUNT(*) FROM Track"), "1");
    EXPECT_EQ(mirror("SELECT text FROM MetaData WHERE type = 1"), "song.mp3")
        << "the mirror reads no tags unless asked";
    EXPECT_EQ(refreshfixtures::query(library.metaData(), "SELECT COUNT(*) FROM Track"), "0");

    const auto add = makeJob(song, librarian::TrackCollectionNone);
    run(add);
    ASSERT_EQ(add->universalIdsOfAddedTracks().size(), 1u);
    EXPECT_EQ(refreshfixtures::query(library.metaData(), "SELECT COUNT(*) FROM Track"), "1");
    const auto moved = library.librarian->getTrackByUniversalId(add->universalIdsOfAddedTracks().front());
    ASSERT_TRUE(moved);
    EXPECT_TRUE(library.librarian->isTrackInLibrarian(moved->getUniversalId()));
}

TEST_F(MirrorTest, ALibraryTrackShownInTheMirrorIsReferenced)
{
    const std::string song = library.musicFile("kept.mp3");
    ASSERT_TRUE(libjobstest::makeMp3(QString::fromStdString(song), { "title=Kept" }));
    const auto add = makeJob(song, librarian::TrackCollectionNone);
    run(add);
    ASSERT_EQ(add->universalIdsOfAddedTracks().size(), 1u);

    const auto browse = makeJob(song, librarian::TrackCollectionFilesystem);
    browse->setImportMetadataForFilesystem(true);
    run(browse);
    ASSERT_EQ(browse->universalIdsOfAddedTracks().size(), 1u);
    const long long reference = browse->universalIdsOfAddedTracks().front();
    EXPECT_NE(reference, add->universalIdsOfAddedTracks().front());
    EXPECT_TRUE(library.librarian->isTrackInFilesystemDatabase(reference));
    EXPECT_EQ(refreshfixtures::query(library.metaData(), "SELECT COUNT(*) FROM Track"), "1");
}

} // namespace
