// The list tree job on the computer's library and folder-backed drives.
#include "listjobsfixture.h"

#include "libjobs/lists/getliststructurejob.h"

#include "library/libraryaccess/listsmodel.h"
#include "library/librarycontrol/librariancontroller.h"

#include "network/nfs/ulvonfs.h"

#include "testsupport/logcapture.h"

#include <QElapsedTimer>
#include <QSysInfo>

#include <limits>

namespace
{

using namespace listjobstest;
using librarian::Crate;
using librarian::Playlist;

// An item's nine values, "|" between them.
QString valuesOf(const ModelItem& item)
{
    QStringList values;
    for (int role = 0; role < GetListStructureJob::RoleCount; ++role)
        values.append(item.data(role).toString());
    return values.join(QLatin1Char('|'));
}

// The items below `item`, two spaces of indent per level.
QStringList outline(const ModelItem& item, int depth = 0)
{
    QStringList lines;
    for (const ModelItem* child : item.children()) {
        lines.append(QString(depth * 2, QLatin1Char(' ')) + valuesOf(*child));
        lines += outline(*child, depth + 1);
    }
    return lines;
}

class ListStructureJobTest : public ListJobsTest
{
protected:
    struct Run {
        std::shared_ptr<ModelItem> root;
        ThreadWeaver::JobInterface::Status status;
        QStringList drives;
        QStringList messages;
        std::vector<float> progress;
    };

    // Runs a tree job of the type over the libraries (kind 1); `configure`
    // sets the rest.
    Run runTree(librarian::EListType type, const std::function<void(GetListStructureJob&)>& configure = {},
        bool abortFirst = false)
    {
        auto job = QSharedPointer<GetListStructureJob>::create(
            librarian, controller, AbstractDatabaseModelCallbackData(QStringList { "select" }));
        job->setListType(type);
        job->setDatabaseTypeToInclude(librarian::NormalDatabase);
        if (configure)
            configure(*job);
        libjobstest::DriveRecorder drives;
        libjobstest::RecordingSink sink;
        job->setResourceLockInterface(&drives);
        job->setProgressInterface(&sink);
        if (abortFirst)
            job->requestAbort();
        runAll({ job });
        const AbstractDatabaseModelCallbackData data = job->abstractDatabaseModelCallbackData();
        EXPECT_EQ(lines(data.select()), lines(QStringList { "select" })) << "the caller's callback data is kept";
        return { data.structure(), job->status(), drives.calls(), sink.messages(), sink.progress() };
    }

    // "display|devicePath|…" of a device item.
    QString device(const QString& name, int subType = 0) const
    {
        const QString path = drivePath(name);
        return QStringLiteral("%1|%2|%1|0|-1|%3|-1|false|-1").arg(path, name).arg(subType);
    }
    // "title|title|drive|…" of a list item, its ordering as the file holds it.
    QString list(const std::shared_ptr<librarian::Database>& database, const std::vector<std::string>& path,
        const QString& drive, int tracks, int subType, bool folder, int depth = 1)
    {
        const QString title = QString::fromStdString(path.back());
        const QString order = sql(database, "SELECT ordering FROM List WHERE title = '" + title + "'");
        return QString(depth * 2, QLatin1Char(' '))
            + QStringLiteral("%1|%1|%2|%3|%4|%5|-1|%6|%7")
                  .arg(title, drive)
                  .arg(tracks)
                  .arg(uniqueIdOf(database, static_cast<librarian::EListType>(subType + 1), path))
                  .arg(subType)
                  .arg(folder ? "true" : "false", order);
    }

    ulvo::refptr<LibrarianController> controller { new LibrarianController(librarian) };
};

TEST_F(ListStructureJobTest, EjectableDrivesInTheOrderReportedWithTheirLists)
{
    const auto beta = addDrive("Beta");
    const auto alpha = addDrive("Alpha");
    makeList(beta, Playlist, { "Warm up" }, false, 2);
    makeList(beta, Playlist, { "Sets" }, true, 1);
    makeList(beta, Playlist, { "Sets", "Friday" }, false, 3);
    makeList(alpha, Playlist, { "Closing" }, false, 1);
    makeList(computerLibrary(), Playlist, { "Home" }, false, 1);
    librarian->setDrivePaths({ drivePath("Beta").toStdString(), drivePath("Alpha").toStdString() });

    const Run run = runTree(Playlist);
    ASSERT_TRUE(run.root);
    EXPECT_EQ(valuesOf(*run.root), "|||0|-1|0|-1|false|-1");
    const QString b = drivePath("Beta");
    const QString a = drivePath("Alpha");
    EXPECT_EQ(lines(outline(*run.root)),
        lines(QStringList { device("Beta"), list(beta, { "Sets" }, b, 0, 0, true),
            list(beta, { "Sets", "Friday" }, b, 0, 0, false, 2), list(beta, { "Warm up" }, b, 0, 0, false),
            device("Alpha"), list(alpha, { "Closing" }, a, 0, 0, false) }))
        << "playlists by their stored ordering; no internal drive";
    EXPECT_EQ(lines(run.drives), lines(QStringList { "use " + b, "use " + a, "done " + b, "done " + a }));
    EXPECT_EQ(lines(run.messages), lines(QStringList { "Processing Beta", "Processing Alpha" }));
    ASSERT_FALSE(run.progress.empty());
    EXPECT_EQ(run.progress.front(), -1.0f);
    EXPECT_EQ(run.status, ThreadWeaver::JobInterface::Status_Success);

    const Run internal = runTree(Playlist, [](GetListStructureJob& job) {
        job.setShowInternalDevices(true);
        job.setRootDisplayName("Lists");
    });
    ASSERT_TRUE(internal.root);
    ASSERT_EQ(internal.root->childCount(), 3);
    EXPECT_EQ(valuesOf(*internal.root->child(0)), "/|Lists|/|0|-1|0|-1|false|-1");
    EXPECT_EQ(lines(outline(*internal.root->child(0))),
        lines(QStringList { list(computerLibrary(), { "Home" }, "/", 0, 0, false, 0) }));
    EXPECT_EQ(internal.root->child(1)->data(GetListStructureJob::DisplayRole), "Lists");
    EXPECT_EQ(internal.messages.first(), "Processing " + QSysInfo::machineHostName());
}

TEST_F(ListStructureJobTest, ADrivePathGivenTwiceIsRegisteredAndReleasedOnce)
{
    const auto alpha = addDrive("Alpha");
    makeList(alpha, Playlist, { "Closing" }, false, 1);
    librarian->setDrivePaths({ drivePath("Alpha").toStdString(), drivePath("Alpha").toStdString() });

    const Run run = runTree(Playlist);
    ASSERT_TRUE(run.root);
    EXPECT_EQ(run.root->childCount(), 2) << "one device item per path given";
    EXPECT_EQ(lines(run.drives), lines(QStringList { "use " + drivePath("Alpha"), "done " + drivePath("Alpha") }));
}

TEST_F(ListStructureJobTest, ATypeOutsideOneToFourShowsDevicesAsCratesAndListsAsPlaylists)
{
    const auto alpha = addDrive("Alpha");
    makeList(alpha, Playlist, { "Closing" }, false, 1);
    // A list of a type this program does not make, as another program might store it.
    sql(alpha,
        "INSERT INTO List (id, type, title, path, isFolder, trackCount, ordering) VALUES (100, 7, 'Odd', 'Odd;', 0, 0, "
        "4); "
        "INSERT INTO ListParentList (listOriginId, listOriginType, listParentId, listParentType) "
        "SELECT id, 7, id, 7 FROM List WHERE type = 7");
    ASSERT_EQ(sql(alpha, "SELECT COUNT(*) FROM List WHERE type = 7"), "1");
    librarian->setDrivePaths({ drivePath("Alpha").toStdString() });

    const Run run = runTree(static_cast<librarian::EListType>(7));
    ASSERT_TRUE(run.root);
    EXPECT_EQ(run.root->data(GetListStructureJob::TypeRole), 3);
    ASSERT_EQ(run.root->childCount(), 1);
    const ModelItem& deviceItem = *run.root->child(0);
    EXPECT_EQ(deviceItem.data(GetListStructureJob::TypeRole), 3);
    ASSERT_EQ(deviceItem.childCount(), 1) << "only the list of that type";
    EXPECT_EQ(deviceItem.child(0)->data(GetListStructureJob::IdRole), "Odd");
    EXPECT_EQ(deviceItem.child(0)->data(GetListStructureJob::TypeRole), 0);
    EXPECT_EQ(deviceItem.child(0)->data(GetListStructureJob::OrderRole), 4);
}

TEST_F(ListStructureJobTest, SortingKindsFollowListTypeAndLibraryKind)
{
    using Sorting = librarian::EListSorting;
    const struct {
        int type;
        Sorting aggregated;
        Sorting aggregatedSerato;
        Sorting database;
    } cases[] = {
        { Playlist, librarian::kListSortingNone, librarian::kListSortingNone, librarian::kListSortingOrdering },
        { librarian::HistoryList, librarian::kListSortingIdDescending, librarian::kListSortingIdDescending,
            librarian::kListSortingIdDescending },
        { librarian::PrepareList, librarian::kListSortingNone, librarian::kListSortingNone,
            librarian::kListSortingNone },
        { Crate, librarian::kListSortingAlphabetical, librarian::kListSortingDatabaseAscending,
            librarian::kListSortingAlphabetical },
        { 9, librarian::kListSortingNone, librarian::kListSortingNone, librarian::kListSortingNone },
    };
    for (const auto& expected : cases) {
        const auto type = static_cast<librarian::EListType>(expected.type);
        EXPECT_EQ(GetListStructureJob::aggregatedSorting(type, librarian::NormalDatabase), expected.aggregated)
            << expected.type;
        EXPECT_EQ(GetListStructureJob::aggregatedSorting(type, librarian::SeratoDatabase), expected.aggregatedSerato)
            << expected.type;
        EXPECT_EQ(GetListStructureJob::databaseSorting(type, *computerLibrary()), expected.database) << expected.type;
    }
    EXPECT_EQ(ListsModel::convertToSubType(librarian::PrepareList), 2);
    EXPECT_EQ(ListsModel::convertToSubType(static_cast<librarian::EListType>(0)), 3);
    EXPECT_EQ(GetListStructureJob::listSubType(static_cast<librarian::EListType>(5)), 0);
}

TEST_F(ListStructureJobTest, ALibraryThatKeepsFailingIsReadElevenTimesThenSkipped)
{
    const auto alpha = addDrive("Alpha");
    const auto beta = addDrive("Beta");
    makeList(alpha, Playlist, { "Lost" }, false, 1);
    makeList(beta, Playlist, { "Kept" }, false, 1);
    librarian->setDrivePaths({ drivePath("Alpha").toStdString(), drivePath("Beta").toStdString() });
    // The list table of the file is gone (damaged by another program): every read fails.
    sql(alpha, "DROP TABLE ListParentList");

    const testsupport::LogCapture log;
    QElapsedTimer timer;
    timer.start();
    const Run run = runTree(Playlist);
    const qint64 elapsed = timer.elapsed();

    ASSERT_TRUE(run.root);
    ASSERT_EQ(run.root->childCount(), 2);
    EXPECT_EQ(run.root->child(0)->childCount(), 0) << "the failing library is left out";
    EXPECT_EQ(lines(outline(*run.root->child(1))),
        lines(QStringList { list(beta, { "Kept" }, drivePath("Beta"), 0, 0, false, 0) }));
    EXPECT_EQ(run.drives.count("done " + drivePath("Alpha")), 1);

    const QString path = QString::fromStdString(alpha->getPathToDatabase());
    const QString code = QString::number(librarian::PrepareFailed);
    QStringList expected;
    for (int attempt = 1; attempt <= 10; ++attempt) {
        expected.append("ulvo.libjobs: Failed to retrieve list structure of database (" + path
            + "). Error code: " + code + " -> Retrying");
        expected.append(QStringLiteral("ulvo.libjobs: %1 try to  retrieve list structure of database (%2) "
                                       "failed. Error code: %3")
                            .arg(attempt)
                            .arg(path, code));
    }
    QStringList warnings;
    for (const testsupport::LogCapture::Entry& entry : log.entries())
        if (entry.type == QtWarningMsg)
            warnings.append(entry.category + ": " + entry.text);
    EXPECT_EQ(lines(warnings), lines(expected)) << "the first read and ten retries";
    EXPECT_GE(elapsed, 10 * GetListStructureJob::kRetryDelay.count()) << "each retry waits after a failure";
}

// The computer's tree (the merged root) holds the computer's own lists with
// their counts; a drive's lists, also one of a title the computer has and
// one only the drive has, show under that drive's item alone, before and
// after the computer's list of that title is renamed or removed.
TEST_F(ListStructureJobTest, TheComputersTreeHoldsItsOwnListsAndADrivesListsShowUnderTheDrive)
{
    const auto alpha = addDrive("Alpha");
    const auto beta = addDrive("Beta");
    const auto computer = computerLibrary();
    makeList(computer, Crate, { "Ambient" });
    makeList(computer, Crate, { "Friday Set" });
    makeList(computer, Crate, { "Warm Up" });
    makeList(alpha, Crate, { "Friday Set" });
    makeList(alpha, Crate, { "Friday Set", "Deep" });
    makeList(alpha, Crate, { "Drive Only" });
    makeList(beta, Crate, { "Techno" });
    // Counts as packing leaves them: the drive's copy is full, the
    // computer's own list of that title holds fewer.
    sql(computer, "UPDATE List SET trackCount = 2 WHERE title = 'Friday Set'");
    sql(alpha, "UPDATE List SET trackCount = 6 WHERE title = 'Friday Set'");
    sql(alpha, "UPDATE List SET trackCount = 3 WHERE title = 'Drive Only'");
    librarian->setDrivePaths({ drivePath("Alpha").toStdString(), drivePath("Beta").toStdString() });
    const ModelItem::Values merged { QString::fromUtf8(ListsModel::kRootCrateTitleIdOfMergedCrates),
        QStringLiteral("Collection"), QString(), 7, qint64(-1), 3, -1, false, -1 };
    const auto read = [&] {
        return runTree(Crate, [&](GetListStructureJob& job) {
            job.setShowMergedLists(true);
            job.setMergedListRootItemData(merged);
        });
    };
    const QString a = drivePath("Alpha");
    const QString b = drivePath("Beta");
    const QStringList drives { device("Alpha", 3), list(alpha, { "Drive Only" }, a, 3, 3, false),
        list(alpha, { "Friday Set" }, a, 6, 3, false), list(alpha, { "Friday Set", "Deep" }, a, 0, 3, false, 2),
        device("Beta", 3), list(beta, { "Techno" }, b, 0, 3, false) };

    const struct {
        const char* what;
        std::function<void()> change;
        // Read once the change is made (ids and orderings as stored then).
        std::function<QStringList()> computerRows;
    } steps[] = {
        { "as made", [] {},
            [&]() -> QStringList {
                return { list(computer, { "Ambient" }, QString(), 0, 3, false, 0),
                    list(computer, { "Friday Set" }, QString(), 2, 3, false, 0),
                    list(computer, { "Warm Up" }, QString(), 0, 3, false, 0) };
            } },
        { "the computer's Friday Set renamed",
            [&] {
                EXPECT_EQ(librarian->renameListsByListPathFromDeviceAndDatabaseType(
                              librarian->getDefaultDevice(), librarian::NormalDatabase, Crate, { "Friday Set" }, "Gig"),
                    librarian::Ok);
            },
            [&]() -> QStringList {
                return { list(computer, { "Ambient" }, QString(), 0, 3, false, 0),
                    list(computer, { "Gig" }, QString(), 2, 3, false, 0),
                    list(computer, { "Warm Up" }, QString(), 0, 3, false, 0) };
            } },
        { "the computer's Warm Up removed",
            [&] {
                EXPECT_EQ(librarian->removeListsByListPathFromDeviceAndDatabaseType(
                              librarian->getDefaultDevice(), librarian::NormalDatabase, Crate, { "Warm Up" }),
                    librarian::Ok);
            },
            [&]() -> QStringList {
                return { list(computer, { "Ambient" }, QString(), 0, 3, false, 0),
                    list(computer, { "Gig" }, QString(), 2, 3, false, 0) };
            } },
    };
    for (const auto& step : steps) {
        step.change();
        const Run run = read();
        ASSERT_TRUE(run.root) << step.what;
        ASSERT_EQ(run.root->childCount(), 3) << step.what << ": the computer's tree, then the two drives";
        const ModelItem& mergedRoot = *run.root->child(0);
        EXPECT_EQ(mergedRoot.data(), merged) << step.what;
        EXPECT_EQ(lines(outline(mergedRoot)), lines(step.computerRows()))
            << step.what << ": the computer's own lists by title, its counts and ids, no drive's";
        EXPECT_EQ(lines(outline(*run.root).mid(outline(mergedRoot).size() + 1)), lines(drives))
            << step.what << ": each drive's lists under its item";
        EXPECT_EQ(run.messages.first(), "Processing Collection");
    }
}

// A computer with no library of the kind asked for has an empty tree: the
// drives' lists never stand in for it.
TEST_F(ListStructureJobTest, TheComputersTreeIsEmptyWithoutItsOwnLists)
{
    const auto alpha = addDrive("Alpha");
    makeList(alpha, Crate, { "Friday Set" });
    librarian->setDrivePaths({ drivePath("Alpha").toStdString() });
    const Run run = runTree(Crate, [](GetListStructureJob& job) {
        job.setShowMergedLists(true);
        job.setMergedListRootItemData(
            { QStringLiteral("Collection"), QStringLiteral("Collection"), QString(), 0, qint64(-1), 3, -1, false, -1 });
    });
    ASSERT_TRUE(run.root);
    ASSERT_EQ(run.root->childCount(), 2);
    EXPECT_FALSE(run.root->child(0)->hasChildren());
    EXPECT_EQ(run.root->child(1)->childCount(), 1);
    EXPECT_EQ(run.status, ThreadWeaver::JobInterface::Status_Success);
}

TEST_F(ListStructureJobTest, NoLibraryKindLeavesEveryDeviceEmpty)
{
    const auto alpha = addDrive("Alpha");
    makeList(alpha, Playlist, { "Closing" });
    librarian->setDrivePaths({ drivePath("Alpha").toStdString() });

    const Run run = runTree(
        Playlist, [](GetListStructureJob& job) { job.setDatabaseTypeToInclude(librarian::EDatabaseType(0)); });
    ASSERT_TRUE(run.root);
    ASSERT_EQ(run.root->childCount(), 1);
    EXPECT_FALSE(run.root->child(0)->hasChildren());
}

TEST_F(ListStructureJobTest, AnAbortBeforeTheRunLeavesNoTreeAndAGoneLibraryOnlyTheRoot)
{
    const auto alpha = addDrive("Alpha");
    librarian->setDrivePaths({ drivePath("Alpha").toStdString() });

    const Run aborted = runTree(Playlist, {}, true);
    EXPECT_FALSE(aborted.root);
    EXPECT_EQ(aborted.status, ThreadWeaver::JobInterface::Status_Aborted);
    EXPECT_TRUE(aborted.drives.isEmpty());

    auto job = QSharedPointer<GetListStructureJob>::create(
        std::shared_ptr<librarian::Librarian>(), controller, AbstractDatabaseModelCallbackData());
    runAll({ job });
    const std::shared_ptr<ModelItem> root = job->abstractDatabaseModelCallbackData().structure();
    ASSERT_TRUE(root);
    EXPECT_FALSE(root->hasChildren());
    EXPECT_EQ(job->status(), ThreadWeaver::JobInterface::Status_Success);
}

// The peers' drives are asked for when the job runs, not when it is made
// (made on the main thread, where a silent peer would hold it for a second):
// a peer that lists its folders after the job was made is shown. Folder
// names that cannot be one path segment are left out.
TEST_F(ListStructureJobTest, PeersDrivesAreAskedForWhenTheJobRuns)
{
    const ulvo::refptr<ulvoNfs> nfs(new ulvoNfs);
    controller->setNfs(nfs);
    const QString root = QStringLiteral("net://3f2a1100-0000-4000-8000-00000000abcd");
    nfs->addHost(ulvo::refptr<ulvoNfsHost>(new ulvoNfsHost(QUrl(root))));
    const ulvo::refptr<ulvoNfsDirectory> listing(
        new ulvoNfsDirectory(QUrl(root), std::numeric_limits<std::int64_t>::max()));
    nfs->addDirectory(listing);

    const Run run = runTree(Playlist, [&](GetListStructureJob&) {
        listing->setEntries({ QStringLiteral("USB"), QStringLiteral(".."), QStringLiteral("a/b"),
                                QStringLiteral("bad\x01name"), QString(256, QLatin1Char('x')), QString() },
            {});
    });
    ASSERT_TRUE(run.root);
    ASSERT_EQ(run.root->childCount(), 1);
    EXPECT_EQ(run.root->child(0)->data(GetListStructureJob::DevicePathRole).toString(), root + "/USB");
    EXPECT_EQ(run.root->child(0)->data(GetListStructureJob::DisplayRole).toString(), QStringLiteral("USB"));
    EXPECT_EQ(lines(run.messages), lines(QStringList { "Processing USB" }));
}

} // namespace
