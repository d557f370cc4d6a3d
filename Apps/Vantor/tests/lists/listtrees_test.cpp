// The list trees of the library browser as the client makes them, over a real
// library: the lists model read by its structure jobs and compared with the
// library file, the controller's root and empty state and its queries, the
// changes that jobs make reaching the trees, and the model in QML.
#include "listtreesfixture.h"

#include "lists/ListsControllerListChangeObserver.h"
#include "qml/VantorQmlTypes.h"

#include "libjobs/calltask.h"

#include "library/librarycontrol/librariancollectioncontroller.h"

#include "jobs/framework/jobcontroller.h"

#include "librarian/facade/device.h"
#include "librarian/facade/librarian.h"
#include "librarian/facade/trackcollection.h"
#include "librarian/lists/list.h"
#include "librarian/tracks/track.h"

#include "state/translator.h"
#include "state/translators/integertranslator.h"
#include "state/translators/stringtranslator.h"

#include "testsupport/logcapture.h"

#include <QAbstractItemModelTester>
#include <QQmlComponent>
#include <QQmlEngine>

#include <gtest/gtest.h>

using namespace listtreestest;
using Roles = ListsModel::AdditionalListsModelRoles;

namespace
{

const QString kMerged = QString::fromUtf8(ListsModel::kRootCrateTitleIdOfMergedCrates);

class ListTreesTest : public ::testing::Test
{
protected:
    ListTreesTest()
        : library(SmallLibrary::get())
        , tree(library.path(), library.roots())
    {
    }
    ListsController& playlists() { return *controllerOf(tree.controller->playlistsControllerPtr()); }
    ListsController& crates() { return *controllerOf(tree.controller->cratesControllerPtr()); }
    QString devicePath() const { return QString::fromStdString(tree.librarian->getDefaultDevice()->getPath()); }
    std::shared_ptr<librarian::List> playlist(const std::vector<std::string>& path) const
    {
        auto list = std::make_shared<librarian::List>();
        EXPECT_EQ(tree.librarian->getListByListPath(librarian::Playlist, path, librarian::NormalDatabase, *list),
            librarian::Ok);
        return list;
    }
    // Runs the call as a job on the job queue.
    void onJobThread(std::function<void()> call)
    {
        tree.jobs->enqueueJob(new CallTask(std::move(call)), QStringLiteral("Test edit"));
    }

    SmallLibrary& library;
    browsertest::Tree tree;
};

} // namespace

TEST_F(ListTreesTest, PlaylistTreeHoldsWhatTheLibraryFileHolds)
{
    ListsController& lists = playlists();
    ListsModel& model = *lists.listModel();
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    ASSERT_TRUE(readTree(tree, lists));

    // One device root, the computer's library, which is the tree's root.
    ASSERT_EQ(model.rowCount(), 1);
    const QModelIndex root = model.index(0, 0);
    EXPECT_EQ(model.data(root, AbstractDatabaseModel::IdRole).toString(), devicePath());
    EXPECT_EQ(lists.getRootModelIndex(), root);
    EXPECT_FALSE(lists.getIsEmpty());

    // Titles, folder flags, orderings and track counts as the file has them,
    // each list below its parent in the ordering among its siblings.
    QStringList expected;
    const auto rows = sqlite(library.database(),
        "SELECT path, title, isFolder, ordering, trackCount FROM List WHERE type = 1 ORDER BY path");
    ASSERT_EQ(rows.size(), 5) << rows.join('\n').toStdString();
    QStringList shown = walk(model, root,
        { AbstractDatabaseModel::IdRole, Roles::IsFolderRole, Roles::OrderRole, Roles::TrackCountRole,
            Roles::TypeRole });
    std::sort(shown.begin(), shown.end());
    for (const QString& row : rows) {
        const QStringList values = row.split('|');
        const int depth = values.at(0).count(';') - 1;
        expected << QStringLiteral("%1|%2|%3|%4|%5|0")
                        .arg(depth)
                        .arg(values.at(1))
                        .arg(values.at(2) == "1" ? "true" : "false")
                        .arg(values.at(3))
                        .arg(values.at(4));
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(shown, expected);
    // Siblings in ascending ordering.
    const QModelIndex sets = model.getIndexByListPath({ devicePath(), "Sets" });
    ASSERT_TRUE(sets.isValid());
    for (int row = 1; row < model.rowCount(sets); ++row)
        EXPECT_LT(model.data(model.index(row - 1, 0, sets), Roles::OrderRole).toInt(),
            model.data(model.index(row, 0, sets), Roles::OrderRole).toInt());
    EXPECT_EQ(model.data(model.getIndexByListPath({ devicePath(), "Sets", "One" }), Roles::TrackCountRole).toInt(), 3);
}

TEST_F(ListTreesTest, CratesTreeShowsTheMergedRootFirst)
{
    ListsController& lists = crates();
    ASSERT_TRUE(readTree(tree, lists));
    ListsModel& model = *lists.listModel();
    ASSERT_EQ(model.rowCount(), 2);
    const QModelIndex merged = model.index(0, 0);
    EXPECT_EQ(model.data(merged, AbstractDatabaseModel::IdRole).toString(), kMerged);
    EXPECT_EQ(model.data(merged, AbstractDatabaseModel::DisplayRole).toString(), QStringLiteral("Collection"));
    EXPECT_EQ(model.data(model.index(1, 0), AbstractDatabaseModel::IdRole).toString(), devicePath());
    EXPECT_EQ(lists.getRootModelIndex(), merged);
    const QModelIndex box = model.getIndexForListPathInMergedSubTree({ "Box" });
    ASSERT_TRUE(box.isValid());
    EXPECT_EQ(model.data(box, AbstractDatabaseModel::DevicePathRole).toString(), QString());
    EXPECT_EQ(model.data(box, Roles::TypeRole).toInt(), ListsModel::Crate);
    // The merged root has eight values: no ordering column.
    EXPECT_EQ(model.data(merged, Roles::OrderRole).toString(), QString());
    EXPECT_TRUE(lists.containsRootOfMergedViewListPathName(QStringLiteral("Box")));
    EXPECT_EQ(lists.getListPath(box), kMerged + ListsController::kListPathSeparator + "Box");
    EXPECT_TRUE(lists.isHandlingCrates());
    EXPECT_EQ(lists.who(), QStringLiteral("CratesController"));
}

TEST_F(ListTreesTest, LookupsAndQueriesGiveNothingForBadInput)
{
    ListsController& lists = playlists();
    ASSERT_TRUE(readTree(tree, lists));
    ListsModel& model = *lists.listModel();
    const QString device = devicePath();
    const struct {
        QStringList path;
        bool valid;
    } paths[] = {
        { {}, false },
        { { device, "" }, false },
        { { device }, true },
        { { device, "Sets", "One" }, true },
        { { device, "Sets", "" }, false },
        { { device, "", "One" }, false },
        { { device, "Nowhere" }, false },
        { { "/no/device", "Root" }, false },
    };
    for (const auto& c : paths)
        EXPECT_EQ(model.getIndexByListPath(c.path).isValid(), c.valid) << c.path.join('/').toStdString();

    const QModelIndex one = model.getIndexByListPath({ device, "Sets", "One" });
    const QVariant none;
    EXPECT_FALSE(lists.isIndexDeviceRootList(none));
    EXPECT_FALSE(lists.isIndexDeviceRootList(QVariant(42)));
    EXPECT_TRUE(lists.isIndexDeviceRootList(QVariant::fromValue(model.index(0, 0))));
    EXPECT_FALSE(lists.isIndexDeviceRootList(QVariant::fromValue(one)));
    EXPECT_TRUE(lists.isIndexBelongingToAPlaylist(QVariant::fromValue(one)));
    EXPECT_FALSE(lists.isIndexBelongingToAPlaylist(none));
    EXPECT_EQ(lists.getSourceDevice(none), QString());
    EXPECT_EQ(lists.getSourceDevice(QVariant::fromValue(one)), device);
    EXPECT_TRUE(lists.isFolder(device + ListsController::kListPathSeparator + "Sets"));
    EXPECT_FALSE(lists.isFolder(device + ListsController::kListPathSeparator + "Root"));
    EXPECT_FALSE(lists.isFolder(QString()));
    EXPECT_FALSE(lists.isEjectable(none));
    EXPECT_FALSE(lists.isEjectable(QVariant::fromValue(one)));
    EXPECT_FALSE(lists.isEjectableAsString(QString()));
    EXPECT_FALSE(lists.isEjectableByUniqueListId(987654321));
    EXPECT_TRUE(lists.containsListWithTitle(QVariant::fromValue(model.index(0, 0)), "Sets", true));
    EXPECT_FALSE(lists.containsListWithTitle(QVariant::fromValue(model.index(0, 0)), "Sets", false));
    EXPECT_FALSE(lists.containsListWithTitle(none, "Sets"));
    EXPECT_FALSE(lists.containsListWithTitleOfListWithUniqueId(QVariant::fromValue(model.index(0, 0)), 987654321));
    const std::shared_ptr<librarian::List> root = playlist({ "Root" });
    EXPECT_TRUE(lists.containsList(root->getUniqueId()));
    EXPECT_TRUE(
        lists.containsListWithTitleOfListWithUniqueId(QVariant::fromValue(model.index(0, 0)), root->getUniqueId()));
    QModelIndex found;
    EXPECT_EQ(lists.getListId({ device, "Root" }, found), root->getUniqueId());
    EXPECT_TRUE(found.isValid());
    EXPECT_EQ(lists.getListId({ device, "" }, found), -1);
    EXPECT_FALSE(found.isValid());
    const std::shared_ptr<librarian::List> list = lists.findListByModelPath({ device, "Sets", "Two" }, found);
    ASSERT_TRUE(list);
    EXPECT_EQ(list->getTitle(), "Two");
    EXPECT_FALSE(lists.findListByModelPath({ device, "Sets", "Nine" }, found));
    EXPECT_EQ(lists.getListPathVector(one), (std::vector<std::string> { "Sets", "One" }));
    EXPECT_EQ(lists.getListPathStringList(QModelIndex()), QStringList());
    EXPECT_EQ(model.getOrderingOfLastChild(QModelIndex()), -1);
    EXPECT_EQ(model.getOrderingOfLastChild(one), -1);
    EXPECT_EQ(model.indexForDevice(QString()), QModelIndex());
    EXPECT_EQ(model.indexesByData(root->getUniqueId(), Roles::UniqueIdRole).size(), 1);
    EXPECT_FALSE(model.indexByData(QVariant(), Roles::UniqueIdRole).isValid());
}

TEST(ListTreesTables, StaticAnswers)
{
    const struct {
        librarian::EListType type;
        int view;
        const char* title;
    } titles[] = {
        { librarian::Playlist, 5, "Reading Rekordbox" },
        { librarian::Playlist, 4, "Reading Traktor" },
        { librarian::Playlist, 2, "Reading iTunes" },
        { librarian::Playlist, 1, "Reading Playlists" },
        { librarian::Playlist, 0, "Reading Playlists" },
        { librarian::HistoryList, 1, "Reading History" },
        { librarian::HistoryList, 3, "Reading History" },
        { librarian::Crate, 3, "Reading Serato Crates" },
        { librarian::Crate, 0, "Reading Crates" },
        { librarian::PrepareList, 0, "Reading Lists" },
    };
    for (const auto& c : titles)
        EXPECT_EQ(ListsModel::jobTitle(c.type, c.view), QString::fromLatin1(c.title)) << c.title;

    EXPECT_EQ(ListsController::toMessageText(librarian::Crate), QStringLiteral("as Crate"));
    EXPECT_EQ(ListsController::toMessageText(librarian::Playlist), QStringLiteral("as Playlist"));
    EXPECT_EQ(ListsController::toMessageText(librarian::HistoryList), QString());
    EXPECT_EQ(ListsController::toMessageText(librarian::PrepareList), QString());

    EXPECT_EQ(ListsModel::convertToSubType(librarian::PrepareList), 2);
    EXPECT_EQ(ListsModel::convertToSubType(static_cast<librarian::EListType>(9)), 3);
    EXPECT_EQ(ListsModel::convertToSubType(ListsModel::Historylist), librarian::HistoryList);
    EXPECT_EQ(ListsModel::convertToSubType(static_cast<ListsModel::SubType>(7)), 0);
    EXPECT_EQ(QByteArray(ListsController::kListPathSeparator.toUtf8()), QByteArray("\xEF\xBF\xBF"));
}

TEST_F(ListTreesTest, CompareOrdersOnlyFullRows)
{
    const ListsModel& model = *playlists().listModel();
    auto row = [](int type, const char* title, int order) {
        return ModelItem::Values { title, title, "", 0, qint64(1), type, -1, false, order };
    };
    ModelItem::Values merged = row(ListsModel::Crate, "A", 0);
    merged.resize(8);
    const struct {
        ModelItem::Values a, b;
        bool before;
    } cases[] = {
        { row(ListsModel::Playlist, "x", 1), row(ListsModel::Playlist, "y", 2), true },
        { row(ListsModel::Playlist, "x", 2), row(ListsModel::Playlist, "y", 1), false },
        { row(ListsModel::Historylist, "x", 2), row(ListsModel::Historylist, "y", 1), true },
        { row(ListsModel::Crate, "a", 9), row(ListsModel::Crate, "b", 1), true },
        { row(ListsModel::Crate, "b", 1), row(ListsModel::Crate, "a", 9), false },
        { row(ListsModel::Preparelist, "a", 1), row(ListsModel::Preparelist, "b", 2), false },
        { merged, row(ListsModel::Crate, "B", 1), false },
        { row(ListsModel::Crate, "B", 1), merged, false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(model.compare(c.a, c.b), c.before);
}

TEST_F(ListTreesTest, ControllerAnswersFromItsTables)
{
    ListsController& lists = playlists();
    EXPECT_EQ(lists.prependMergedViewRoot(QString()), kMerged + ListsController::kListPathSeparator);
    EXPECT_EQ(lists.getListSubType(), ListsModel::Playlist);
    const struct {
        int type;
        bool handled;
    } collections[] = {
        { librarian::TrackCollectionPlaylist, true },
        { librarian::TrackCollectionPlaylist | librarian::TrackCollectionITunes, false },
        { librarian::TrackCollectionPlaylist | librarian::TrackCollectionTraktor, false },
        { librarian::TrackCollectionCrate, false },
        { librarian::TrackCollectionHistoryList, false },
    };
    for (const auto& c : collections) {
        const librarian::TrackCollection collection(
            *tree.librarian, static_cast<librarian::ETrackCollectionType>(c.type), false);
        EXPECT_EQ(lists.shouldHandleTrackCollection(collection), c.handled) << c.type;
        EXPECT_FALSE(crates().shouldHandleTrackCollection(collection));
    }
    // Foreign trees of the kinds that show playlists: iTunes and Traktor, not Serato or Rekordbox.
    const struct {
        int databaseType, viewType, listType;
        int collection;
        bool handled;
    } foreign[] = {
        { 4, 2, 1, librarian::TrackCollectionPlaylist | librarian::TrackCollectionITunes, true },
        { 16, 4, 1, librarian::TrackCollectionPlaylist | librarian::TrackCollectionTraktor, true },
        { 16, 4, 1, librarian::TrackCollectionPlaylist, false },
        { 32, 5, 1, librarian::TrackCollectionPlaylist | librarian::TrackCollectionRekordBox, false },
        { 8, 3, 4, librarian::TrackCollectionPlaylist | librarian::TrackCollectionSerato, false },
    };
    for (const auto& c : foreign) {
        ulvo::refptr<ListsController> other(new ListsController(nullptr, tree.map.get(), tree.librarian,
            { c.databaseType, c.viewType, c.listType, "ForeignTest", "", false }, tree.controller.get(), nullptr,
            tree.jobs));
        const librarian::TrackCollection collection(
            *tree.librarian, static_cast<librarian::ETrackCollectionType>(c.collection), false);
        EXPECT_EQ(other->shouldHandleTrackCollection(collection), c.handled) << c.databaseType;
        ListsController* const held = other.detach();
        held->releaseNow();
    }
}

TEST_F(ListTreesTest, TwoReadsInARowApplyTheSecondOnly)
{
    ListsController& lists = playlists();
    ASSERT_TRUE(waitForTree(tree, lists));
    ListsModel& model = *lists.listModel();
    QSignalSpy updated(&model, &AbstractDatabaseModel::modelStructureUpdated);
    QSignalSpy selected(&model, &AbstractDatabaseModel::selectionRequested);
    model.updateModelStructure(AbstractDatabaseModelCallbackData(QStringList { devicePath(), "Root" }));
    model.updateModelStructure(AbstractDatabaseModelCallbackData(QStringList { devicePath(), "Sets" }));
    EXPECT_TRUE(model.isReading());
    EXPECT_TRUE(model.fetchingContent());
    ASSERT_TRUE(waitForTree(tree, lists));
    testsupport::pumpFor(std::chrono::milliseconds(50));
    EXPECT_EQ(updated.count(), 1);
    ASSERT_EQ(selected.count(), 1);
    EXPECT_EQ(model.data(selected.at(0).at(0).value<QModelIndex>(), AbstractDatabaseModel::IdRole).toString(),
        QStringLiteral("Sets"));
    EXPECT_FALSE(model.fetchingContent());
}

namespace
{

// A read that ends with the given status, or none made.
class EndingJob : public ThreadWeaver::Job
{
public:
    explicit EndingJob(ThreadWeaver::JobInterface::Status status)
        : m_status(status)
    {
    }

protected:
    void run(ThreadWeaver::JobPointer, ThreadWeaver::Thread*) override { setStatus(m_status); }

private:
    const ThreadWeaver::JobInterface::Status m_status;
};

class EndingReads : public ListStructureJobs
{
public:
    explicit EndingReads(std::optional<ThreadWeaver::JobInterface::Status> status)
        : m_status(status)
    {
    }
    std::unique_ptr<ThreadWeaver::JobInterface> makeListStructureJob(
        const std::shared_ptr<librarian::Librarian>&, ulvo::refptr<LibrarianController>, const Request&) override
    {
        if (!m_status)
            return nullptr;
        return std::make_unique<EndingJob>(*m_status);
    }
    std::optional<AbstractDatabaseModelCallbackData> readStructure(ThreadWeaver::JobInterface*) const override
    {
        return std::nullopt;
    }

private:
    const std::optional<ThreadWeaver::JobInterface::Status> m_status;
};

} // namespace

TEST_F(ListTreesTest, AReadThatCannotStartOrEndsWithoutATreeStopsFetching)
{
    using Status = ThreadWeaver::JobInterface::Status;
    const struct {
        const char* what;
        bool withJobs;
        std::optional<Status> status;
    } cases[] = {
        { "no job queue", false, Status::Status_Success },
        { "no job made", true, std::nullopt },
        { "failed", true, Status::Status_Failed },
        { "aborted", true, Status::Status_Aborted },
    };
    for (const auto& c : cases) {
        ulvo::refptr<ListsModel> model = ListsModel::create(librarian::Playlist, false, QStringLiteral("Test"),
            tree.librarian, tree.controller, c.withJobs ? ulvo::weakptr<JobController>(tree.jobs) : nullptr,
            LibrarianController::kViewPlaylists, std::make_shared<EndingReads>(c.status), nullptr);
        QSignalSpy fetching(model.get(), &AbstractDatabaseModel::fetchingContentChanged);
        model->updateModelStructure();
        EXPECT_TRUE(testsupport::pumpUntil([&] { return !model->fetchingContent() && !model->isReading(); })) << c.what;
        EXPECT_GE(fetching.count(), 1) << c.what << ": the start was announced";
        EXPECT_TRUE(testsupport::pumpUntil([&] { return !tree.jobs->hasJobs(); })) << c.what;
        EXPECT_EQ(model->rowCount(), 0) << c.what;
        if (ListsModel* const held = model.detach())
            held->releaseNow();
    }
}

TEST_F(ListTreesTest, AnEmptyTreeHasNoCurrentIndex)
{
    // A Rekordbox tree over a computer without a Rekordbox library.
    ulvo::refptr<ListsController> lists(new ListsController(tree.controller.get(), tree.map.get(), tree.librarian,
        { 32, 5, 1, "RekordBoxXmlController", "RekordBox DB", false }, tree.controller.get(), tree.collection,
        tree.jobs));
    QSignalSpy emptied(lists.get(), &ListsController::isEmptyChanged);
    ASSERT_TRUE(readTree(tree, *lists));
    EXPECT_TRUE(lists->getIsEmpty());
    EXPECT_EQ(emptied.count(), 0); // it was empty from the start
    EXPECT_TRUE(lists->getRootModelIndex().isValid());
    auto* index = qobject_cast<IntegerTranslator*>(lists->currentIndexProperty()->translator().get());
    ASSERT_NE(index, nullptr);
    EXPECT_EQ(index->getUnnormalized(), -1);
    EXPECT_EQ(lists->listModel()->data(lists->listModel()->index(0, 0), AbstractDatabaseModel::DisplayRole),
        QStringLiteral("RekordBox DB"));
    ListsController* const held = lists.detach();
    held->releaseNow();
}

TEST_F(ListTreesTest, CurrentIndexKeepsMinusOneAndRows)
{
    ListsController& lists = playlists();
    auto* index = qobject_cast<IntegerTranslator*>(lists.currentIndexProperty()->translator().get());
    ASSERT_NE(index, nullptr);
    for (const int value : { -1, 0, 7, 100000 }) {
        index->setUnnormalized(value);
        EXPECT_EQ(index->getUnnormalized(), value);
    }
}

TEST_F(ListTreesTest, ARenameByAJobShowsInTheTree)
{
    ListsController& lists = playlists();
    ASSERT_TRUE(readTree(tree, lists));
    const int reads = lists.structureReads();
    std::shared_ptr<librarian::List> list = playlist({ "Root" });
    onJobThread([list] { EXPECT_EQ(list->rename("Renamed"), librarian::Ok); });
    const ListsModel& model = *lists.listModel();
    EXPECT_TRUE(testsupport::pumpUntil([&] {
        return model.getIndexByListPath({ devicePath(), "Renamed" }).isValid();
    }));
    EXPECT_GT(lists.structureReads(), reads);
    EXPECT_FALSE(model.getIndexByListPath({ devicePath(), "Root" }).isValid());
}

TEST_F(ListTreesTest, ATrackAdditionByAJobUpdatesTheCountInPlace)
{
    ListsController& lists = playlists();
    ASSERT_TRUE(readTree(tree, lists));
    const int reads = lists.structureReads();
    ListsModel& model = *lists.listModel();
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    const std::shared_ptr<librarian::List> list = playlist({ "Sets", "Three" });
    const std::shared_ptr<librarian::Track> track
        = tree.librarian->findTrackByPathInAllDatabases(library.music(6).toStdString());
    ASSERT_TRUE(track);
    const long long id = track->getUniversalId();
    onJobThread([list, id] { EXPECT_EQ(list->addTracks(std::vector<long long> { id }, -1), librarian::Ok); });
    const QModelIndex three = model.getIndexByListPath({ devicePath(), "Sets", "Three" });
    ASSERT_TRUE(three.isValid());
    EXPECT_TRUE(testsupport::pumpUntil([&] { return model.data(three, Roles::TrackCountRole).toInt() == 1; }));
    EXPECT_EQ(lists.structureReads(), reads);
    EXPECT_EQ(inserted.count(), 0);
    EXPECT_EQ(removed.count(), 0);
}

TEST_F(ListTreesTest, InPlaceChangesRefuseBadIdsAndRoles)
{
    ListsController& lists = playlists();
    ASSERT_TRUE(readTree(tree, lists));
    ListsModel& model = *lists.listModel();
    const std::shared_ptr<librarian::List> root = playlist({ "Root" });
    const QModelIndex index = model.getIndexByListPath({ devicePath(), "Root" });
    ASSERT_TRUE(index.isValid());
    {
        testsupport::LogCapture log;
        model.dataChanged(987654321, Roles::TrackCountRole);
        model.dataChanged(-1, Roles::TrackCountRole);
        const QStringList messages = log.messages();
        ASSERT_EQ(messages.size(), 1) << messages.join('\n').toStdString();
        EXPECT_TRUE(messages.front().contains("NO LIST FOUND FOR UNIQUEID 987654321"));
    }
    for (const int role : { 1, 2, 4, 5, 7, 42 }) {
        testsupport::LogCapture log;
        model.dataChanged(root->getUniqueId(), role);
        EXPECT_EQ(log.messages().size(), 1) << role;
        EXPECT_EQ(model.data(index, AbstractDatabaseModel::DisplayRole).toString(), QStringLiteral("Root")) << role;
        EXPECT_EQ(model.data(index, Roles::TypeRole).toInt(), ListsModel::Playlist) << role;
    }
    // From another thread the change arrives queued and is applied.
    model.setData(index, 0, Roles::TrackCountRole);
    std::thread([&] { model.dataChanged(root->getUniqueId(), Roles::TrackCountRole); }).join();
    EXPECT_TRUE(testsupport::pumpUntil([&] { return model.data(index, Roles::TrackCountRole).toInt() == 2; }));
}

TEST_F(ListTreesTest, AddedAndRemovedListsReReadOnlyMatchingTrees)
{
    ListsController& lists = playlists();
    ListsController& boxes = crates();
    ASSERT_TRUE(waitForTree(tree, lists));
    const int playlistReads = lists.structureReads();
    const int crateReads = boxes.structureReads();
    library.libjobs({ "mklist", "Added" });
    // Another process made it: this librarian heard nothing.
    EXPECT_EQ(lists.structureReads(), playlistReads);

    std::shared_ptr<librarian::Database> database
        = tree.librarian->getDefaultDevice()->getDatabase(librarian::NormalDatabase);
    ASSERT_TRUE(database);
    onJobThread([this, database] {
        std::vector<std::string> path { "Made" };
        librarian::List made;
        EXPECT_EQ(tree.librarian->createList(librarian::Playlist, database, path, false, made, false), librarian::Ok);
    });
    const ListsModel& model = *lists.listModel();
    EXPECT_TRUE(testsupport::pumpUntil(
        [&] {
            return model.getIndexByListPath({ devicePath(), "Made" }).isValid();
        },
        std::chrono::seconds(5)));
    EXPECT_GT(lists.structureReads(), playlistReads);
    EXPECT_EQ(boxes.structureReads(), crateReads);

    const int before = lists.structureReads();
    onJobThread([this] {
        EXPECT_EQ(tree.librarian->removeListsByListPath(librarian::Playlist, { "Made" }, librarian::NormalDatabase),
            librarian::Ok);
    });
    EXPECT_TRUE(testsupport::pumpUntil(
        [&] {
            return !model.getIndexByListPath({ devicePath(), "Made" }).isValid();
        },
        std::chrono::seconds(5)));
    EXPECT_GT(lists.structureReads(), before);
    EXPECT_EQ(boxes.structureReads(), crateReads);
}

TEST_F(ListTreesTest, RolesAndEnumsResolveInQml)
{
    patchQuick();
    ListsController& lists = playlists();
    ASSERT_TRUE(readTree(tree, lists));
    QQmlEngine engine;
    QQmlComponent view(&engine);
    view.setData(R"(
        import QtQml 2.15
        import Vantor 1.0
        Instantiator {
            property int playlistType: ListsModel.Playlist
            property int trackCountRole: ListsModel.TrackCountRole
            property int orderRole: ListsModel.OrderRole
            delegate: QtObject {
                property string text: [model.id, display, devicePath, trackCount, uniqueId, typeRole,
                                       databaseIdRole, isFolder, order].join("|")
            }
        })",
        QUrl());
    std::unique_ptr<QObject> root(view.create());
    ASSERT_TRUE(root) << view.errorString().toStdString();
    EXPECT_EQ(root->property("playlistType").toInt(), 0);
    EXPECT_EQ(root->property("trackCountRole").toInt(), 3);
    EXPECT_EQ(root->property("orderRole").toInt(), 8);
    root->setProperty("model", QVariant::fromValue<QObject*>(lists.listModel()));
    ASSERT_EQ(root->property("count").toInt(), 1);
    QObject* item = nullptr;
    QMetaObject::invokeMethod(root.get(), "objectAt", Q_RETURN_ARG(QObject*, item), Q_ARG(int, 0));
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(
        item->property("text").toString(), QStringLiteral("%1|Playlists|%1|0|-1|0|-1|false|-1").arg(devicePath()));
}

TEST_F(ListTreesTest, TheRootFollowsTheDriveChosenAtTheNextRead)
{
    ListsController& lists = crates();
    ASSERT_TRUE(readTree(tree, lists));
    ListsModel& model = *lists.listModel();
    EXPECT_EQ(model.data(lists.getRootModelIndex(), AbstractDatabaseModel::IdRole).toString(), kMerged);
    // The devices view's property, as its owner registers it.
    tree.map->registerProperty(
        ListsController::kCurrentDevicePath, StringTranslator::createInitialState("", false), true);
    const ulvo::refptr<Property> current = tree.map->getProperty(ListsController::kCurrentDevicePath);
    auto* text = qobject_cast<StringTranslator*>(current->translator().get());
    ASSERT_NE(text, nullptr);
    QSignalSpy moved(&lists, &ListsController::rootModelIndexChanged);
    text->setString(devicePath());
    QCoreApplication::processEvents();
    EXPECT_EQ(lists.currentDevicePath(), devicePath());
    // Only the next structure update moves the root.
    EXPECT_EQ(moved.count(), 0);
    ASSERT_TRUE(readTree(tree, lists));
    EXPECT_EQ(moved.count(), 1);
    EXPECT_EQ(lists.getRootModelIndex(), model.indexForDevice(devicePath()));
}
