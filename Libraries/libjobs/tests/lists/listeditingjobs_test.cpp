// Creating, moving, removing and renumbering lists on real libraries.
#include "listjobsfixture.h"

#include "libjobs/lists/createlistjob.h"
#include "libjobs/lists/movelistjob.h"
#include "libjobs/lists/removelistjob.h"
#include "libjobs/lists/renumberlistjob.h"

#include "librarian/databaseinterruptor.h"
#include "librarian/facade/trackcollection.h"
#include "librarian/tracks/track.h"

#include "testsupport/logcapture.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace
{

using namespace listjobstest;
using librarian::Crate;
using librarian::Playlist;
using Status = ThreadWeaver::JobInterface::Status;

class ListEditingJobsTest : public ListJobsTest
{
protected:
    QSharedPointer<CreateListJob> create(
        std::vector<std::string> path, bool unique, librarian::EListType type = Playlist, bool folder = false)
    {
        auto job = QSharedPointer<CreateListJob>::create(librarian, computerLibrary(), path, type, folder, unique);
        runAll({ job });
        return job;
    }

    // Titles and orderings of the playlists, by ordering.
    QString playlists() const
    {
        return sql(computerLibrary(),
            "SELECT group_concat(title || ':' || ordering, ' ') FROM (SELECT title, ordering FROM List WHERE type = 1 "
            "ORDER BY ordering, id)");
    }

    QSharedPointer<MoveListJob> moveList(const std::vector<std::string>& list, const std::vector<std::string>& target,
        InsertListOptions::Option option, int ordering, libjobstest::RecordingSink* sink = nullptr)
    {
        const long long targetId
            = target.empty() ? librarian::Librarian::kInvalidListId : uniqueIdOf(computerLibrary(), Playlist, target);
        auto job = QSharedPointer<MoveListJob>::create(
            librarian, uniqueIdOf(computerLibrary(), Playlist, list), targetId, option, ordering);
        if (sink)
            job->setProgressInterface(sink);
        runAll({ job });
        return job;
    }

    static QJsonObject errorOf(const Job& job) { return QJsonDocument::fromJson(job.error()).object(); }
};

TEST_F(ListEditingJobsTest, UniqueTitlesCountOnFromTwo)
{
    libjobstest::DriveRecorder drives;
    for (int i = 0; i < 3; ++i) {
        auto job = QSharedPointer<CreateListJob>::create(
            librarian, computerLibrary(), std::vector<std::string> { "Sets", "Mix" }, Playlist, false, true);
        job->setResourceLockInterface(&drives);
        runAll({ job });
        EXPECT_EQ(job->status(), Status::Status_Success);
        EXPECT_EQ(job->listPath().back(), i == 0 ? "Mix" : "Mix " + std::to_string(i + 1));
    }
    EXPECT_EQ(sql(computerLibrary(),
                  "SELECT group_concat(path, ' ') FROM (SELECT path FROM List WHERE type = 1 ORDER BY id)"),
        "Sets; Sets;Mix; Sets;Mix 2; Sets;Mix 3;");
    EXPECT_EQ(drives.calls().first(), "use /");

    const auto again = create({ "Sets", "Mix" }, false);
    EXPECT_EQ(again->status(), Status::Status_Success) << "without a unique title the list is found";
    EXPECT_EQ(sql(computerLibrary(), "SELECT COUNT(*) FROM List WHERE type = 1"), "4");
}

TEST_F(ListEditingJobsTest, TitlesFromOutsideAreStoredAsTheyAre)
{
    const std::string title = "It's 100% \"Mix\" -- '); DROP TABLE List; --";
    EXPECT_EQ(create({ title }, true)->status(), Status::Status_Failed) << "a \";\" cannot be part of a title";
    EXPECT_EQ(sql(computerLibrary(), "SELECT COUNT(*) FROM List"), "0");

    const std::string safe = librarian::List::replacePathSeperator(title);
    EXPECT_EQ(create({ safe }, true)->status(), Status::Status_Success);
    EXPECT_EQ(sql(computerLibrary(), "SELECT title FROM List WHERE type = 1"), QString::fromStdString(safe));
    EXPECT_EQ(create({ "100%" }, true)->status(), Status::Status_Success);
    EXPECT_EQ(create({ "100_" }, true)->listPath().back(), "100_") << "no pattern matching on titles";
}

TEST_F(ListEditingJobsTest, CreatingWithoutALibraryFailsWithItsError)
{
    const testsupport::LogCapture log;
    auto job = QSharedPointer<CreateListJob>::create(
        librarian, nullptr, std::vector<std::string> { "Mix" }, Playlist, false, true);
    runAll({ job });
    EXPECT_EQ(job->status(), Status::Status_Failed);
    EXPECT_EQ(errorOf(*job)["title"].toString(), CreateListJob::kErrorTitle);
    EXPECT_EQ(errorOf(*job)["message"].toString(), "Unable to create list: lost track of database.");
    EXPECT_TRUE(log.contains("virtual void CreateListJob::run(ThreadWeaver::JobPointer, ThreadWeaver::Thread *) "
                             "Unable to create list: lost track of database."));
}

TEST_F(ListEditingJobsTest, MovingAlongTheOrderingShiftsTheListsBetween)
{
    for (int i = 1; i <= 6; ++i)
        makeList(computerLibrary(), Playlist, { "L" + std::to_string(i) }, false, i);

    libjobstest::RecordingSink sink;
    const auto up = moveList({ "L5" }, {}, InsertListOptions::Into, 2, &sink);
    EXPECT_EQ(up->status(), Status::Status_Success);
    EXPECT_EQ(playlists(), "L1:1 L5:2 L2:3 L3:4 L4:5 L6:6");
    EXPECT_TRUE(up->result().success());
    EXPECT_EQ(lines(up->result().absolutePath()), lines(QStringList { "/", "L5" }));
    EXPECT_EQ(sink.progress(), (std::vector<float> { -1.0f, 1.0f }));

    const auto down = moveList({ "L5" }, {}, InsertListOptions::Into, 5);
    EXPECT_EQ(down->status(), Status::Status_Success);
    EXPECT_EQ(playlists(), "L1:1 L2:2 L3:3 L4:4 L5:5 L6:6");
}

TEST_F(ListEditingJobsTest, MovingIntoOrBesideATargetTakesItsParent)
{
    makeList(computerLibrary(), Playlist, { "Sets" }, true, 1);
    makeList(computerLibrary(), Playlist, { "Sets", "Friday" }, false, 2);
    makeList(computerLibrary(), Playlist, { "Loose" }, false, 3);
    makeList(computerLibrary(), Playlist, { "Other" }, false, 4);

    const auto into = moveList({ "Loose" }, { "Sets" }, InsertListOptions::Into, 3);
    EXPECT_EQ(into->status(), Status::Status_Success);
    EXPECT_TRUE(into->result().success());
    EXPECT_EQ(lines(into->result().absolutePath()), lines(QStringList { "/", "Sets", "Loose" }));
    EXPECT_EQ(sql(computerLibrary(), "SELECT path FROM List WHERE title = 'Loose'"), "Sets;Loose;");

    const auto beside = moveList({ "Other" }, { "Sets", "Friday" }, InsertListOptions::After, 4);
    EXPECT_EQ(lines(beside->result().absolutePath()), lines(QStringList { "/", "Sets", "Other" }));
    EXPECT_EQ(sql(computerLibrary(), "SELECT path FROM List WHERE title = 'Other'"), "Sets;Other;");

    const auto out = moveList({ "Sets", "Other" }, { "Sets" }, InsertListOptions::Before, 4);
    EXPECT_EQ(lines(out->result().absolutePath()), lines(QStringList { "/", "Other" }))
        << "the target's parent is the top";
}

TEST_F(ListEditingJobsTest, AMoveThatChangesNothingReportsNoSuccess)
{
    makeList(computerLibrary(), Playlist, { "Sets" }, true, 1);
    makeList(computerLibrary(), Playlist, { "Sets", "Friday" }, false, 2);

    libjobstest::RecordingSink sink;
    const auto same = moveList({ "Sets", "Friday" }, { "Sets" }, InsertListOptions::Into, 2, &sink);
    EXPECT_EQ(same->status(), Status::Status_Success);
    EXPECT_FALSE(same->result().success());
    EXPECT_TRUE(same->result().absolutePath().isEmpty());
    EXPECT_EQ(sink.progress().back(), 1.0f);
    EXPECT_TRUE(same->error().isEmpty());

    const auto onto = moveList({ "Sets" }, { "Sets" }, InsertListOptions::Into, 7);
    EXPECT_FALSE(onto->result().success()) << "a list dropped on itself stays";
    EXPECT_EQ(playlists(), "Sets:1 Friday:2");
}

TEST_F(ListEditingJobsTest, AFailedMoveEndsFailedWithItsError)
{
    makeList(computerLibrary(), Playlist, { "Sets" }, true, 1);
    makeList(computerLibrary(), Playlist, { "Sets", "Friday" }, false, 2);
    const testsupport::LogCapture log;

    auto nothing = QSharedPointer<MoveListJob>::create(librarian, 999999, -1, InsertListOptions::Into, 1);
    runAll({ nothing });
    EXPECT_EQ(nothing->status(), Status::Status_Failed);
    EXPECT_EQ(errorOf(*nothing)["title"].toString(), MoveListJob::kErrorTitle);
    EXPECT_TRUE(errorOf(*nothing)["message"].toString().endsWith("Unable to move list: nothing to move."));
    EXPECT_TRUE(log.contains("virtual void MoveListJob::run(ThreadWeaver::JobPointer, ThreadWeaver::Thread *) "
                             "Unable to move list: nothing to move."));

    const auto inside = moveList({ "Sets" }, { "Sets", "Friday" }, InsertListOptions::Into, 1);
    EXPECT_EQ(inside->status(), Status::Status_Failed) << "a folder cannot move into its own list";
    EXPECT_FALSE(inside->result().success());
    EXPECT_EQ(errorOf(*inside)["message"].toString(),
        QStringLiteral("Unable to move list to new parent. ErrorCode: %1").arg(librarian::InvalidValue));
    EXPECT_EQ(playlists(), "Sets:1 Friday:2");

    auto gone = QSharedPointer<MoveListJob>::create(
        std::shared_ptr<librarian::Librarian>(), 1, -1, InsertListOptions::Into, 1);
    runAll({ gone });
    EXPECT_EQ(gone->status(), Status::Status_Success) << "nothing to do without the library";
}

TEST_F(ListEditingJobsTest, RemovingNeedsAPathAndAKnownDrive)
{
    const auto alpha = addDrive("Alpha");
    makeList(alpha, Playlist, { "Sets" }, true, 1);
    makeList(alpha, Playlist, { "Sets", "Friday" }, false, 2);
    makeList(computerLibrary(), Playlist, { "Sets" }, true, 1);

    const struct {
        QStringList path;
        QString drive;
        Status status;
        librarian::EErrorCode code;
        const char* alphaLeft;
        const char* computerLeft;
    } cases[] = {
        { {}, drivePath("Alpha"), Status::Status_Failed, librarian::EmptyListPath, "2", "1" },
        { { "Sets" }, drivePath("Nowhere"), Status::Status_Failed, librarian::NoDeviceGiven, "2", "1" },
        { { "Sets" }, drivePath("Alpha"), Status::Status_Success, librarian::Ok, "0", "1" },
        { { "Sets" }, QString(), Status::Status_Success, librarian::Ok, "0", "0" },
    };
    for (const auto& expected : cases) {
        auto job = QSharedPointer<RemoveListJob>::create(
            librarian, expected.path, Playlist, librarian::NormalDatabase, expected.drive);
        runAll({ job });
        EXPECT_EQ(job->status(), expected.status) << expected.drive.toStdString();
        EXPECT_EQ(job->resultCode(), expected.code) << expected.drive.toStdString();
        EXPECT_EQ(sql(alpha, "SELECT COUNT(*) FROM List"), expected.alphaLeft);
        EXPECT_EQ(sql(computerLibrary(), "SELECT COUNT(*) FROM List"), expected.computerLeft);
    }
    EXPECT_EQ(static_cast<int>(librarian::NoDeviceGiven), 50);
}

TEST_F(ListEditingJobsTest, RenumberingFollowsTheShownOrder)
{
    const auto stored = makeFilledPlaylist();
    ASSERT_TRUE(stored);
    const QString order = kEntryOrder;
    ASSERT_EQ(sql(computerLibrary(), order), "b.mp3 a.mp3 c.mp3");

    const auto byName = stored->getTrackCollection(
        { { librarian::TrackColumnFilename, librarian::OrderDescending } }, librarian::DatabaseInterruptor());
    auto job = QSharedPointer<RenumberListJob>::create(byName);
    runAll({ job });
    EXPECT_EQ(job->status(), Status::Status_Success);
    EXPECT_EQ(job->getTrackCollection(), byName);
    EXPECT_EQ(sql(computerLibrary(), order), "c.mp3 b.mp3 a.mp3");

    // The library closes (its drive is going away) before the job runs.
    const auto byPath = stored->getTrackCollection(
        { { librarian::TrackColumnFilename, librarian::OrderAscending } }, librarian::DatabaseInterruptor());
    ASSERT_TRUE(computerLibrary()->closeAllDatabaseConnections());
    auto failing = QSharedPointer<RenumberListJob>::create(byPath);
    runAll({ failing });
    EXPECT_EQ(failing->status(), Status::Status_Failed);
    EXPECT_EQ(failing->error().toStdString(), R"({"title":"Re-number track order failed"})");
    EXPECT_EQ(sql(computerLibrary(), order), "c.mp3 b.mp3 a.mp3");

    auto none = QSharedPointer<RenumberListJob>::create(nullptr);
    runAll({ none });
    EXPECT_EQ(none->status(), Status::Status_Success);
}

} // namespace
