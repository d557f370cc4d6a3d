// Selecting an item of a list tree over the generated library: the display
// path and title, the track list emptied and refilled, the filters reset,
// playlists in play order and crates by path.
#include "filterboxfixture.h"

#include "library/libraryaccess/listsmodel.h"
#include "library/librarycontrol/librariancollectioncontroller.h"

#include "librarian/facade/device.h"
#include "librarian/facade/librarian.h"
#include "librarian/facade/trackcollection.h"
#include "librarian/lists/list.h"

#include "testsupport/logcapture.h"

#include <QDir>
#include <QSignalSpy>
#include <QThread>

#include <gtest/gtest.h>

using namespace filterboxtest;

namespace
{

class ListSelectionTest : public ::testing::Test
{
protected:
    ListSelectionTest()
        : library(GeneratedLibrary::get())
        , tree(library.path(), library.roots())
    {
    }
    ListsController& playlists() const
    {
        return *qobject_cast<ListsController*>(tree.controller->playlistsControllerPtr());
    }
    ListsController& crates() const { return *qobject_cast<ListsController*>(tree.controller->cratesControllerPtr()); }
    FilterBoxController& boxes() const
    {
        return *qobject_cast<FilterBoxController*>(tree.controller->filterBoxControllerPtr());
    }
    QModelIndex item(ListsController& lists, const QStringList& titles) const
    {
        const ListsModel& model = *lists.listModel();
        QModelIndex at = lists.getRootModelIndex();
        for (const QString& title : titles) {
            QModelIndex next;
            for (int row = 0; row < model.rowCount(at) && !next.isValid(); ++row)
                if (model.data(model.index(row, 0, at), AbstractDatabaseModel::DisplayRole).toString() == title)
                    next = model.index(row, 0, at);
            at = next;
        }
        return at;
    }

    GeneratedLibrary& library;
    browsertest::Tree tree;
};

} // namespace

TEST_F(ListSelectionTest, APlaylistShowsInPlayOrderAndPublishesItsDisplayPath)
{
    ListsController& lists = playlists();
    const QModelIndex one = item(lists, { "Sets", "One" });
    ASSERT_TRUE(one.isValid());
    QSignalSpy path(&lists, &ListsController::selectedPathChanged);
    tree.controller->setSourceViewIndex(3);
    lists.select(QVariant::fromValue(one));
    EXPECT_EQ(tree.controller->sourceViewIndex(), 0);
    EXPECT_TRUE(boxes().isWaitingForFilterResult());
    ASSERT_TRUE(tree.waitForJobs());
    EXPECT_EQ(lists.selectedPath(), QStringLiteral("Sets/One"));
    EXPECT_EQ(lists.selectedTitle(), QStringLiteral("One"));
    EXPECT_EQ(path.count(), 1);
    EXPECT_TRUE(lists.selectedListIsPlaylist());
    const auto shown = tree.collection->currentCollection();
    ASSERT_TRUE(shown && shown->getList());
    EXPECT_EQ(shown->getList()->getUniqueId(), lists.getSelectedListId());
    EXPECT_EQ(shown->size(), 3u);
    EXPECT_EQ(tree.collection->lastCollectionSettings().ordering,
        (librarian::TrackOrdering { { librarian::TrackColumnPlaylistPosition, librarian::OrderAscending } }));
    EXPECT_TRUE(testsupport::pumpUntil([this] { return !boxes().isWaitingForFilterResult(); }));
    const QStringList files = library.query(
        "SELECT t.path FROM Track t JOIN ListTrackList l ON l.trackId = t.id JOIN List p ON p.id = l.listId "
        "WHERE p.title = 'One' ORDER BY l.trackNumber");
    ASSERT_EQ(files.size(), 3);

    // The same list again: the collection on screen is reused, no job, and
    // the display path is not announced again.
    const int started = tree.started;
    lists.select(QVariant::fromValue(one));
    ASSERT_TRUE(tree.waitForJobs());
    EXPECT_EQ(path.count(), 1);
    EXPECT_EQ(tree.started, started);
}

TEST_F(ListSelectionTest, SelectionTable)
{
    ListsController& lists = playlists();
    const QModelIndex one = item(lists, { "Sets", "One" });
    const QModelIndex sets = item(lists, { "Sets" });
    ASSERT_TRUE(one.isValid() && sets.isValid());

    // Only the index follows: no collection is asked for.
    int started = tree.started;
    lists.select(QVariant::fromValue(sets), 0, false, true);
    EXPECT_EQ(lists.selectedPath(), QStringLiteral("Sets"));
    EXPECT_EQ(lists.lastSelectedIndex(), sets);
    ASSERT_TRUE(tree.waitForJobs());
    EXPECT_EQ(tree.started, started);

    // A variant without an index empties the track list, resets the
    // filters and sets the source view, then stops.
    lists.select(QVariant::fromValue(one));
    ASSERT_TRUE(tree.waitForJobs());
    ASSERT_GT(tree.collection->currentCollection()->size(), 0u);
    boxes().setIgnoreSelectionChange(false);
    lists.select(QVariant(QStringLiteral("not an index")), 2, true, false);
    EXPECT_EQ(tree.collection->currentCollection()->size(), 0u);
    EXPECT_EQ(tree.controller->sourceViewIndex(), 2);
    // No job started: the boxes wait for nothing.
    EXPECT_FALSE(boxes().isWaitingForFilterResult());
    EXPECT_EQ(boxes().currentFilterModelIndex(), FilterBoxController::kInvalidModelIndex);
    EXPECT_EQ(lists.selectedPath(), QStringLiteral("Sets/One"));

    // The tree's top item stands for no list: an empty track list, the
    // selected list unchanged; its display path shrinks to nothing.
    const qlonglong selected = lists.getSelectedListId();
    started = tree.started;
    lists.select(QVariant::fromValue(lists.getRootModelIndex()));
    ASSERT_TRUE(tree.waitForJobs());
    EXPECT_EQ(tree.started, started);
    EXPECT_EQ(tree.collection->currentCollection()->size(), 0u);
    EXPECT_EQ(lists.getSelectedListId(), selected);
    EXPECT_EQ(lists.selectedPath(), QString());
    EXPECT_EQ(lists.selectedTitle(), QString());
}

TEST_F(ListSelectionTest, TheCratesTopLevelShowsTheWholeLibraryWithTheStoredSorting)
{
    ListsController& lists = crates();
    lists.selectRoot();
    ASSERT_TRUE(tree.waitForJobs());
    EXPECT_EQ(tree.collection->lastCollectionSettings().trackCollectionType,
        librarian::TrackCollectionCrate | librarian::TrackCollectionWholeDatabase);
    EXPECT_EQ(tree.collection->lastCollectionSettings().ordering, lists.columnSorting());
    EXPECT_EQ(tree.collection->currentCollection()->size(), std::size_t(GeneratedLibrary::kTracks));

    // With a drive path: the whole device.
    const QString device = QString::fromStdString(tree.librarian->getDefaultDevice()->getPath());
    lists.selectListByListPath({ QStringLiteral("root") }, device);
    ASSERT_TRUE(tree.waitForJobs());
    EXPECT_EQ(tree.collection->lastCollectionSettings().trackCollectionType,
        librarian::TrackCollectionCrate | librarian::TrackCollectionWholeDevice);
    EXPECT_EQ(tree.collection->lastCollectionSettings().device, tree.librarian->getDefaultDevice());
}

TEST_F(ListSelectionTest, ACratePathFromAnotherThreadIsQueuedAndAnUnknownDriveWarns)
{
    ListsController& lists = crates();
    testsupport::LogCapture log;
    QThread* const other = QThread::create([&lists] { lists.selectListByListPath({ "root" }, "net://nowhere/share"); });
    other->start();
    other->wait();
    delete other;
    EXPECT_FALSE(log.contains(QStringLiteral("No librarian::Device available for:")));
    EXPECT_TRUE(testsupport::pumpUntil([&log] {
        return log.contains(QStringLiteral("No librarian::Device available for: \"net://nowhere/share\""));
    }));
    ASSERT_TRUE(tree.waitForJobs());
    EXPECT_EQ(tree.collection->lastCollectionSettings().trackCollectionType,
        librarian::TrackCollectionCrate | librarian::TrackCollectionWholeDevice);
    EXPECT_EQ(tree.collection->lastCollectionSettings().device, nullptr);
}

TEST_F(ListSelectionTest, AListOnAnEjectableDriveShowsTheDrivesNameFirst)
{
    testsupport::TempFolder roots;
    const QString drive = roots.file(QStringLiteral("Stick"));
    ASSERT_TRUE(QDir().mkpath(drive));
    const std::shared_ptr<librarian::Device> device
        = tree.librarian->findOrCreateDeviceForPath(drive.toStdString() + "/x.wav", true);
    ASSERT_TRUE(device);
    const std::shared_ptr<librarian::Database> database = device->getDatabase(librarian::NormalDatabase);
    ASSERT_TRUE(database);
    std::vector<std::string> path { "B", "C" };
    librarian::List created;
    ASSERT_EQ(tree.librarian->createList(librarian::Playlist, database, path, false, created, false), librarian::Ok);
    tree.librarian->setDrivePaths({ drive.toStdString() });

    ListsController& lists = playlists();
    QSignalSpy updated(&lists, &ListsController::modelStructureUpdated);
    lists.reReadStructure();
    ASSERT_TRUE(testsupport::pumpUntil([&] { return updated.count() > 0; }));
    ASSERT_TRUE(tree.waitForJobs());
    const ListsModel& model = *lists.listModel();
    const QModelIndex stick = model.indexForDevice(drive);
    ASSERT_TRUE(stick.isValid());
    QModelIndex c;
    for (int row = 0; row < model.rowCount(stick) && !c.isValid(); ++row) {
        const QModelIndex b = model.index(row, 0, stick);
        if (model.data(b, AbstractDatabaseModel::DisplayRole).toString() == QLatin1String("B") && model.rowCount(b) > 0)
            c = model.index(0, 0, b);
    }
    ASSERT_TRUE(c.isValid());
    lists.select(QVariant::fromValue(c), 0, false, true);
    EXPECT_EQ(lists.selectedPath(), QStringLiteral("Stick/B/C"));
    EXPECT_EQ(lists.selectedTitle(), QStringLiteral("C"));
}
