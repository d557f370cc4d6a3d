// The track list's current row, selection, sorting and queries over a small
// library of sox files whose names hold blanks, added with tools/libjobs:
// the playlist "Set" (tracks 1 to 10 in order, track N lasting N seconds),
// its copy "Down", the crate "Box" and the folder playlist "Folder".

#include "testsupport/besideprogram.h"
#include "browser/browsertree.h"
#include "lists/ListsController.h"

#include "librarian/facade/trackcollection.h"
#include "librarian/tracks/track.h"

#include "state/translators/integertranslator.h"

#include "testsupport/logcapture.h"
#include "testsupport/pumpuntil.h"
#include "testsupport/tempfolder.h"

#include <QDir>
#include <QProcess>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace
{

using browsertest::run;
using browsertest::Tree;
using Roles = AbstractCollectionModel::Roles;

constexpr int kTracks = 10;

// Tracks 2, 3, 7, 8 and 10 are "Red", the others "Blue".
bool isRed(int n)
{
    return n == 2 || n == 3 || n == 7 || n == 8 || n == 10;
}

class SmallLibrary
{
public:
    static SmallLibrary& get()
    {
        static SmallLibrary library;
        return library;
    }
    QString path() const { return folder.file(QStringLiteral("Library")); }
    QString roots() const { return folder.file(QStringLiteral("roots")); }
    QString database() const { return folder.file(QStringLiteral("Library/m.db")); }
    QString music(int n) const
    {
        return folder.file(QStringLiteral("Music/%1 Song %2.wav").arg(isRed(n) ? "Red" : "Blue").arg(n));
    }

private:
    SmallLibrary()
    {
        QDir().mkpath(folder.file(QStringLiteral("Music")));
        QDir().mkpath(roots());
        for (int n = 1; n <= kTracks; ++n)
            run(QStringLiteral("sox"),
                { "-n", "-r", "8000", "-c", "1", music(n), "synth", QString::number(n), "sine", "440" });
        const QStringList common { "--library", path(), "--device-roots", roots() };
        run(testsupport::besideProgram(LIBJOBS_PATH),
            QStringList { "--create" } + common
                + QStringList { "add", "--folder", folder.file(QStringLiteral("Music")) });
        QStringList playlist = common + QStringList { "add", "--playlist", "Set" };
        QStringList crate = common + QStringList { "add", "--crate", "Box" };
        for (int n = 1; n <= kTracks; ++n) {
            playlist << music(n);
            crate << music(n);
        }
        run(testsupport::besideProgram(LIBJOBS_PATH), playlist);
        run(testsupport::besideProgram(LIBJOBS_PATH), crate);
        playlist[playlist.indexOf(QStringLiteral("Set"))] = QStringLiteral("Down");
        run(testsupport::besideProgram(LIBJOBS_PATH), playlist);
        run(testsupport::besideProgram(LIBJOBS_PATH), common + QStringList { "mklist", "--folder", "Folder" });
    }

    testsupport::TempFolder folder;
};

librarian::ETrackColumn column(Roles role)
{
    return LibrarianCollectionModel::convertToLibrarianColumn(role);
}

class SelectionTest : public ::testing::Test
{
protected:
    SelectionTest()
        : library(SmallLibrary::get())
        , tree(library.path(), library.roots())
    {
    }

    CollectionJobSettings playlist(librarian::EOrder order = librarian::OrderAscending)
    {
        CollectionJobSettings settings = tree.playlist("Set");
        settings.ordering = { { column(Roles::PlayOrder), order } };
        return settings;
    }
    // The playlist tree has the list chosen, as when the user picked it.
    void selectListInTree(const std::string& title)
    {
        auto* playlists = qobject_cast<ListsController*>(tree.controller->playlistsControllerPtr());
        ASSERT_NE(playlists, nullptr);
        librarian::List list;
        ASSERT_EQ(tree.librarian->getListByListPath(librarian::Playlist, { title }, librarian::NormalDatabase, list),
            librarian::Ok);
        playlists->setSelectedListId(list.getUniqueId());
    }
    void select(std::initializer_list<int> rows)
    {
        QItemSelectionModel* selection = tree.collection->collectionSelectionModelPtr();
        selection->clearSelection();
        for (const int row : rows)
            tree.collection->selectTracks(row, row, QItemSelectionModel::Select);
        if (rows.size() > 0)
            selection->setCurrentIndex(tree.model->index(*rows.begin(), 0), QItemSelectionModel::NoUpdate);
    }
    std::vector<int> selectedRows() const
    {
        std::vector<int> rows;
        for (const QModelIndex& index : tree.collection->collectionSelectionModelPtr()->selectedRows(0))
            rows.push_back(index.row());
        std::sort(rows.begin(), rows.end());
        return rows;
    }
    // Universal id of track N (the file "… Song N.wav").
    long long idOf(int n) const
    {
        const std::shared_ptr<librarian::Track> track
            = tree.librarian->findTrackByPath(library.music(n).toUtf8().toStdString());
        return track ? track->getUniversalId() : -1;
    }
    void showCollection(const std::shared_ptr<librarian::TrackCollection>& collection)
    {
        (void)collection->setComplete(true, librarian::DatabaseInterruptor());
        tree.collection->setCollection(collection);
        QCoreApplication::processEvents();
    }

    SmallLibrary& library;
    Tree tree;
};

TEST_F(SelectionTest, TheCurrentRowIsClampedAndSelectedAlone)
{
    tree.show(playlist());
    ASSERT_EQ(tree.model->rowCount(), kTracks);
    const struct {
        int asked;
        int current;
    } cases[] = { { 10, 9 }, { 99, 9 }, { -5, 0 }, { 3, 3 }, { 0, 0 } };
    for (const auto& c : cases) {
        select({ 1, 2, 5 });
        tree.collection->setCurrentIndex(c.asked);
        EXPECT_EQ(tree.collection->getCurrentIndex(), c.current) << c.asked;
        EXPECT_EQ(selectedRows(), std::vector<int> { c.current }) << c.asked;
    }
}

// A loading list shown in place of an empty one announces its rows; when
// another list replaces it before it completes, they are withdrawn and the
// last selectable row must follow them down.
TEST_F(SelectionTest, TheLastSelectableRowFollowsTheRowsOfALoadingList)
{
    const auto* index = qobject_cast<IntegerTranslator*>(
        tree.map->getProperty("/Client/Librarian/Collection/CurrentItemIndex")->translator().get());
    ASSERT_NE(index, nullptr);
    const auto make = [this] {
        return std::make_shared<librarian::TrackCollection>(*tree.librarian, librarian::TrackCollectionCrate, false);
    };
    showCollection(make());
    ASSERT_EQ(tree.model->rowCount(), 0);
    const auto loading = make();
    tree.collection->setCollection(loading);
    ASSERT_EQ(loading->appendTracksByUniversalId({ idOf(1), idOf(2), idOf(3), idOf(4) }, true, false), librarian::Ok);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return tree.model->rowCount() == 4; }));
    EXPECT_EQ(index->maximum(), 3);
    tree.collection->setCurrentIndex(3);
    ASSERT_EQ(tree.collection->getCurrentIndex(), 3);

    tree.collection->setCollection(make());
    EXPECT_EQ(tree.model->rowCount(), 0);
    EXPECT_EQ(index->maximum(), 0);
    EXPECT_LT(tree.collection->getCurrentIndex(), 1);
    // The replacing list's rows raise it again.
    const auto next = make();
    tree.collection->setCollection(next);
    ASSERT_EQ(next->appendTracksByUniversalId({ idOf(5), idOf(6) }, true, false), librarian::Ok);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return tree.model->rowCount() == 2; }));
    EXPECT_EQ(index->maximum(), 1);
    showCollection(next);
    EXPECT_EQ(index->maximum(), 1);
}

TEST_F(SelectionTest, TheSelectionReadsAsIdsUrisAndPaths)
{
    tree.show(playlist());
    const struct {
        std::initializer_list<int> rows;
        QString ids;
    } cases[] = {
        { { 0, 6, 1 }, QStringLiteral("%1;%2;%3").arg(idOf(1)).arg(idOf(2)).arg(idOf(7)) },
        { { 4 }, QString::number(idOf(5)) },
        { {}, QString() },
    };
    for (const auto& c : cases) {
        select(c.rows);
        EXPECT_EQ(tree.collection->getSelectedTrackIds(), c.ids);
    }
    select({ 0, 1 });
    const QString expected = QUrl::fromLocalFile(library.music(1)).toString(QUrl::FullyEncoded) + "\n"
        + QUrl::fromLocalFile(library.music(2)).toString(QUrl::FullyEncoded);
    EXPECT_EQ(tree.collection->getSelectedTrackUris(), expected);
    EXPECT_TRUE(tree.collection->getSelectedTrackUris().contains(QStringLiteral("Blue%20Song%201.wav")));
    EXPECT_FALSE(tree.collection->getSelectedTrackUris().endsWith('\n'));
    EXPECT_EQ(tree.collection->getSelectedItemPaths(), (QStringList { library.music(1), library.music(2) }));
    EXPECT_EQ(tree.collection->getItemPath(99), QString());
    EXPECT_EQ(tree.collection->getTrackId(2), idOf(3));
    EXPECT_EQ(tree.collection->getTrackIndex(idOf(3)), 2);
    EXPECT_EQ(tree.collection->getTrackIndex(-7), -1);
    EXPECT_EQ(tree.collection->getUrlUniversalTrackId(idOf(4)), QUrl::fromLocalFile(library.music(4)));
}

TEST_F(SelectionTest, RowsWithoutATrackAreLeftOutWithAWarning)
{
    const struct {
        std::vector<long long> data;
        const char* warning;
        std::size_t ids;
    } cases[] = {
        { { idOf(1), -1, idOf(3) }, "Found 1 invalid track id in this selection.", 2 },
        { { -1, idOf(2), -1 }, "Found 2 invalid track ids in this selection.", 1 },
    };
    for (const auto& c : cases) {
        auto collection
            = std::make_shared<librarian::TrackCollection>(*tree.librarian, librarian::TrackCollectionCrate, false);
        std::vector<long long> data = c.data;
        ASSERT_EQ(collection->setData(std::move(data), librarian::DatabaseInterruptor()), librarian::Ok);
        showCollection(collection);
        ASSERT_EQ(tree.model->rowCount(), 3);
        tree.collection->selectTracks(0, 2, QItemSelectionModel::ClearAndSelect);
        testsupport::LogCapture log;
        EXPECT_EQ(tree.collection->getUniversalIdsOfSelection().size(), c.ids);
        EXPECT_TRUE(log.contains(QStringLiteral("ulvo.library: %1").arg(c.warning))) << c.warning;
    }
}

TEST_F(SelectionTest, TotalsAndTheSumsOfTwoOrMoreSelectedTracks)
{
    tree.show(playlist());
    EXPECT_EQ(tree.collection->totalDuration(), QStringLiteral("55s"));
    QSignalSpy durations(tree.collection, &AbstractCollectionController::durationOfSelectedTracksChanged);
    select({ 9, 8, 7 }); // 10 + 9 + 8 seconds
    EXPECT_EQ(tree.collection->durationOfSelectedTracks(), QStringLiteral("27s"));
    ASSERT_FALSE(durations.isEmpty());
    EXPECT_EQ(durations.last().at(0).toString(), QStringLiteral("27s"));
    const int emitted = durations.count();
    select({ 0 });
    EXPECT_EQ(tree.collection->durationOfSelectedTracks(), QStringLiteral("27s")) << "one track keeps the last sum";
    EXPECT_EQ(durations.count(), emitted);
    EXPECT_NE(tree.collection->fileBytesOfSelectedTracks(), QStringLiteral("0.0 MB"));
}

TEST_F(SelectionTest, DeckTracksAndTheAnalysedQueries)
{
    tree.show(playlist());
    select({});
    EXPECT_TRUE(tree.collection->allSelectedTracksAreOnDecks()) << "an empty selection";
    EXPECT_FALSE(tree.collection->isOneOfSelectedTracksNotAnalyzed());
    const std::vector<ulvo::refptr<Property>>& decks = tree.collection->deckContentProperties();
    ASSERT_GE(decks.size(), 2u);
    const auto load = [&](std::size_t deck, const QString& path) {
        tree.map->sendStateReplace(decks[deck].get(), StringTranslator::createInitialState(path.toStdString(), true));
        QCoreApplication::processEvents();
    };
    load(0, library.music(1));
    load(1, library.music(2));
    select({ 0, 1 });
    EXPECT_TRUE(tree.collection->allSelectedTracksAreOnDecks());
    EXPECT_FALSE(tree.collection->isOneOfSelectedTracksAnalyzed());
    EXPECT_FALSE(tree.collection->isOneOfSelectedTracksNotAnalyzed());
    EXPECT_EQ(tree.collection->removeLoadedTracks({ idOf(1), idOf(3), idOf(1), idOf(2) }),
        (std::vector<long long> { idOf(3) }));
    EXPECT_TRUE(tree.collection->removeLoadedTracks({}).empty());
    select({ 0, 1, 2 });
    EXPECT_FALSE(tree.collection->allSelectedTracksAreOnDecks());
    EXPECT_TRUE(tree.collection->isOneOfSelectedTracksNotAnalyzed());
    EXPECT_EQ(tree.collection->getSelectedTrackIds().count(';'), 2) << "loaded tracks stay in the ids";
    load(0, QString());
    load(1, QString());
}

TEST_F(SelectionTest, TheKindRulesOfTheShownCollection)
{
    EXPECT_TRUE(tree.collection->canCurrentCollectionAddTracks()) << "nothing shown";
    EXPECT_FALSE(tree.collection->isMetaDataEditable()) << "nothing shown";
    selectListInTree("Set");
    librarian::List folder;
    ASSERT_EQ(tree.librarian->getListByListPath(librarian::Playlist, { "Folder" }, librarian::NormalDatabase, folder),
        librarian::Ok);
    const auto playOrder = column(Roles::PlayOrder);
    const auto artist = column(Roles::Artist);
    const struct {
        const char* what;
        int type;
        librarian::TrackOrdering ordering;
        bool inFolder;
        bool editable;
        bool addable;
        bool reorderable;
    } cases[] = {
        { "crate", librarian::TrackCollectionCrate, {}, false, true, true, false },
        { "Serato crate", librarian::TrackCollectionCrate | librarian::TrackCollectionSerato, {}, false, false, false,
            false },
        { "whole library", librarian::TrackCollectionWholeDatabase, {}, false, true, true, false },
        { "playlist by play order", librarian::TrackCollectionPlaylist, { { playOrder, librarian::OrderAscending } },
            false, true, true, true },
        { "playlist by play order descending", librarian::TrackCollectionPlaylist,
            { { playOrder, librarian::OrderDescending } }, false, true, true, true },
        { "playlist by play order and artist", librarian::TrackCollectionPlaylist,
            { { playOrder, librarian::OrderAscending }, { artist, librarian::OrderAscending } }, false, true, true,
            false },
        { "playlist by artist", librarian::TrackCollectionPlaylist, { { artist, librarian::OrderAscending } }, false,
            true, true, false },
        { "Rekordbox playlist", librarian::TrackCollectionPlaylist | librarian::TrackCollectionRekordBox,
            { { playOrder, librarian::OrderAscending } }, false, false, true, true },
        { "iTunes playlist", librarian::TrackCollectionPlaylist | librarian::TrackCollectionITunes,
            { { playOrder, librarian::OrderAscending } }, false, false, false, false },
        { "history list", librarian::TrackCollectionHistoryList, { { playOrder, librarian::OrderAscending } }, false,
            false, true, false },
        { "folder playlist", librarian::TrackCollectionPlaylist, { { playOrder, librarian::OrderAscending } }, true,
            true, false, false },
        { "files", librarian::TrackCollectionFilesystem, {}, false, false, false, false },
    };
    for (const auto& c : cases) {
        auto collection = std::make_shared<librarian::TrackCollection>(
            *tree.librarian, static_cast<librarian::ETrackCollectionType>(c.type), false);
        if (c.inFolder)
            collection->setList(std::make_shared<librarian::List>(folder));
        collection->setOrdering(c.ordering);
        showCollection(collection);
        EXPECT_EQ(tree.collection->isCurrentCollectionFolder(), c.inFolder) << c.what;
        EXPECT_EQ(tree.collection->isMetaDataEditable(), c.editable) << c.what;
        EXPECT_EQ(tree.collection->canCurrentCollectionAddTracks(), c.addable) << c.what;
        EXPECT_EQ(tree.collection->isCurrentCollectionReorderable(), c.reorderable) << c.what;
    }
}

TEST_F(SelectionTest, SortingReplacesOrTurnsACriterionInPlace)
{
    tree.show(Tree::crate({ "Box" }));
    const auto artist = column(Roles::Artist);
    const auto song = column(Roles::Song);
    const auto bpm = column(Roles::Bpm);
    const struct {
        const char* role;
        Qt::SortOrder order;
        bool append;
        librarian::TrackOrdering expected;
    } steps[] = {
        { "artist", Qt::AscendingOrder, false, { { artist, librarian::OrderAscending } } },
        { "bpm", Qt::DescendingOrder, true,
            { { artist, librarian::OrderAscending }, { bpm, librarian::OrderDescending } } },
        { "artist", Qt::DescendingOrder, true,
            { { artist, librarian::OrderDescending }, { bpm, librarian::OrderDescending } } },
        { "noSuchRole", Qt::AscendingOrder, false, { { song, librarian::OrderAscending } } },
        { "bpm", Qt::AscendingOrder, false, { { bpm, librarian::OrderAscending } } },
    };
    for (const auto& step : steps) {
        tree.collection->sortColumn(QString::fromLatin1(step.role), step.order, step.append);
        EXPECT_TRUE(tree.waitForJobs());
        EXPECT_EQ(tree.collection->lastCollectionSettings().ordering, step.expected) << step.role;
        EXPECT_EQ(tree.model->rowCount(), kTracks) << step.role;
    }
}

TEST_F(SelectionTest, TheSelectionFollowsItsEntriesThroughASearchOfThePlaylist)
{
    tree.librarian->setColumnsOfTrackToIncludeInSearch({ column(Roles::Filename) });
    tree.show(playlist());
    // Tracks 3, 5, 7 and 8, the current one 7.
    select({ 6, 2, 4, 7 });
    ASSERT_EQ(tree.collection->collectionSelectionModelPtr()->currentIndex().row(), 6);
    QSignalSpy changed(tree.collection, &LibrarianCollectionController::trackCollectionChanged);
    tree.search(QStringLiteral("Red"));
    // Red tracks 2, 3, 7, 8, 10 are rows 0 to 4; blue track 5 drops out.
    ASSERT_EQ(tree.model->rowCount(), 5);
    EXPECT_EQ(tree.collection->getCurrentIndex(), 2);
    EXPECT_EQ(selectedRows(), (std::vector<int> { 1, 2, 3 }));
    EXPECT_EQ(tree.collection->collectionSelectionModelPtr()->selection().size(), 1) << "one run, one range";
    ASSERT_FALSE(changed.isEmpty());
    EXPECT_TRUE(changed.last().at(1).toBool());

    selectListInTree("Set");
    EXPECT_FALSE(tree.collection->isCurrentCollectionReorderable()) << "a narrowed playlist";
    testsupport::LogCapture log;
    tree.collection->moveTracksByIndex(0, { "3" });
    EXPECT_TRUE(log.contains("not moved"));

    // Another source: row 0 alone, not carried.
    tree.show(Tree::crate({ "Box" }));
    EXPECT_EQ(tree.collection->getCurrentIndex(), 0);
    EXPECT_EQ(selectedRows(), std::vector<int> { 0 });
    EXPECT_FALSE(changed.last().at(1).toBool());
}

QString playOrderOf(const QString& database, const QString& list)
{
    const QString query = QStringLiteral("SELECT group_concat(n, ',') FROM (SELECT CAST(replace(replace(t.filename, "
                                         "'Red Song ', ''), 'Blue Song ', '') AS INTEGER) AS n FROM ListTrackList e "
                                         "JOIN Track t ON t.id = e.trackId JOIN List l ON l.id = e.listId "
                                         "WHERE l.title = '%1' ORDER BY e.trackNumber)")
                              .arg(list);
    // The library may be writing the move: wait for its lock.
    return run(QStringLiteral("sqlite3"), { "-cmd", ".timeout 10000", database, query }).trimmed();
}

TEST_F(SelectionTest, RowsOfAPlaylistSortedDescendingMoveTheMirroredListRows)
{
    CollectionJobSettings settings = tree.playlist("Down");
    settings.ordering = { { column(Roles::PlayOrder), librarian::OrderDescending } };
    tree.show(settings);
    ASSERT_EQ(tree.model->rowCount(), kTracks);
    EXPECT_EQ(tree.collection->getTrackId(0), idOf(10));
    // Rows 0 and 1 on screen are list rows 9 and 8 (tracks 10 and 9); row 5
    // on screen is list position 5.
    tree.collection->moveTracksByIndex(5, { "0", "1" });
    const QString expected = QStringLiteral("1,2,3,4,5,10,9,6,7,8");
    QElapsedTimer waited;
    waited.start();
    QString order;
    while ((order = playOrderOf(library.database(), QStringLiteral("Down"))) != expected && waited.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(order, expected);

    // A range of rows, as a drag hands it over: rows 0 and 1 on screen are
    // list rows 8 and 9 now (tracks 7 and 8), moved as one block.
    tree.collection->handleTracksMoved(5, { { 0, 1 } });
    const QString block = QStringLiteral("1,2,3,4,5,7,8,10,9,6");
    waited.restart();
    while ((order = playOrderOf(library.database(), QStringLiteral("Down"))) != block && waited.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(order, block);
}

TEST_F(SelectionTest, EntriesThatAreNoNumberAreSkipped)
{
    tree.show(playlist());
    testsupport::LogCapture log;
    // Nothing is moved when no entry is a number.
    tree.collection->moveTracksByIndex(2, { "x", "" });
    EXPECT_TRUE(log.contains("is no number"));
    EXPECT_EQ(playOrderOf(library.database(), QStringLiteral("Set")), QStringLiteral("1,2,3,4,5,6,7,8,9,10"));
}

TEST_F(SelectionTest, QueriesOfThePreferencesTheirPropertiesMayLack)
{
    EXPECT_FALSE(tree.collection->isFileBrowserViewActive());
    EXPECT_GE(tree.collection->keyDisplayMode(), 1);
    LibrarianCollectionController detached;
    EXPECT_FALSE(detached.isFileBrowserViewActive());
    EXPECT_EQ(detached.keyDisplayMode(), 1);
}

TEST(BrowserToolSelectTest, SelectsTheRowsWithTheFirstCurrent)
{
    SmallLibrary& library = SmallLibrary::get();
    testsupport::TempFolder config;
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
    process.setProcessEnvironment(environment);
    process.start(testsupport::besideProgram(BROWSERTOOL_PATH),
        { "--library", library.path(), "--device-roots", library.roots(), "session" });
    process.write("show playlist Set\nselect 4 1 2\ncall collection.getSelectedTrackIds\n"
                  "get /Client/Librarian/Collection/CurrentIndex\ncall collection.getTrackId 1\n"
                  "call collection.getTrackId 2\ncall collection.getTrackId 4\nselect 10\n");
    process.closeWriteChannel();
    ASSERT_TRUE(process.waitForFinished(60000));
    const QString errors = QString::fromUtf8(process.readAllStandardError());
    EXPECT_EQ(process.exitCode(), 1) << "row 10 is no row";
    EXPECT_TRUE(errors.contains("error: no row 10")) << errors.toStdString();
    const QStringList lines = QString::fromUtf8(process.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 5) << errors.toStdString();
    // The ids in row order, whatever order the rows were given in.
    EXPECT_EQ(lines[0], lines[2] + ";" + lines[3] + ";" + lines[4]);
    EXPECT_EQ(lines[1], "4");
}

} // namespace
