// Adding library tracks to a playlist or crate given by its path.

#include "libjobsfixture.h"

#include "libjobs/adding/addtracksbyuniversalidstolistjob.h"

namespace
{

using namespace libjobstest;
using Status = ThreadWeaver::JobInterface::Status;

class AddTracksByUniversalIdsToListJobTest : public DriveLibraryTest
{
protected:
    Status run(librarian::EListType type, const std::vector<std::string>& path, const std::vector<long long>& ids,
        DriveRecorder* drives = nullptr)
    {
        const auto job = QSharedPointer<AddTracksByUniversalIdsToListJob>::create(
            librarian::NormalDatabase, type, path, ids, librarian);
        if (drives)
            job->setResourceLockInterface(drives);
        runAll({ job });
        return job->status();
    }
    std::string entries(librarian::EListType type) const
    {
        return query("m.db", "SELECT COUNT(*) FROM ListTrackList WHERE listType = " + std::to_string(type));
    }
};

TEST_F(AddTracksByUniversalIdsToListJobTest, AddsToCratesAndPlaylistsOnly)
{
    const std::vector<long long> ids = addTracks("t", 3);
    DriveRecorder drives;
    EXPECT_EQ(run(librarian::Crate, { "Peak", "Time" }, ids, &drives), Status::Status_Success);
    EXPECT_EQ(entries(librarian::Crate), "3");
    EXPECT_EQ(drives.calls(), QStringList { "use " + QString::fromStdString(drive()) }) << "one drive, once";

    librarian::List playlist;
    std::vector<std::string> title { "Set" };
    ASSERT_EQ(librarian->createList(librarian::Playlist, database, title, false, playlist, false), librarian::Ok);
    EXPECT_EQ(run(librarian::Playlist, { "Set" }, { ids[0], ids[2] }), Status::Status_Success);
    EXPECT_EQ(entries(librarian::Playlist), "2");

    EXPECT_EQ(run(librarian::HistoryList, { "Set" }, ids), Status::Status_Success);
    EXPECT_EQ(entries(librarian::HistoryList), "0");
}

TEST_F(AddTracksByUniversalIdsToListJobTest, AnUnknownTrackFailsTheJob)
{
    const std::vector<long long> ids = addTracks("u", 1);
    EXPECT_EQ(run(librarian::Crate, { "Odd" }, { ids[0], 987654 }), Status::Status_Failed);
    EXPECT_EQ(entries(librarian::Crate), "1");
}

} // namespace
