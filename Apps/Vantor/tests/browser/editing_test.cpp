// Drops on the track list, removing rows and tracks, the file check and the
// track actions, on a real library of sox files made with tools/libjobs:
// the playlist "P" holds a and b, the crate "Box" holds a, c and d are in the
// library only. Read back with sqlite3.

#include "testsupport/besideprogram.h"
#include "browser/browsertree.h"

#include "library/analysis/analysiscontroller.h"
#include "library/analysis/analysisqueue.h"

#include "lists/ListsController.h"

#include "librarian/database.h"
#include "librarian/facade/device.h"
#include "librarian/facade/trackcollection.h"
#include "librarian/tracks/track.h"

#include "state/translators/int64arraytranslator.h"
#include "state/translators/stringlisttranslator.h"
#include "state/translators/stringtranslator.h"
#include "state/translators/twostatetranslator.h"
#include "state/translators/urltranslator.h"

#include "testsupport/logcapture.h"
#include "testsupport/pumpuntil.h"
#include "testsupport/sqlitecli.h"
#include "testsupport/tempfolder.h"

#include "trackdata/readers/fileformats.h"

#include "ulvo/mimedata.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>

namespace
{

using browsertest::run;
using browsertest::Tree;
using Roles = AbstractCollectionModel::Roles;

class EditingTest : public ::testing::Test
{
protected:
    EditingTest()
    {
        QDir().mkpath(folder.file("Music"));
        QDir().mkpath(folder.file("roots"));
        for (const char* name : { "a", "b", "c", "d", "e" })
            run(QStringLiteral("sox"), { "-n", "-r", "8000", "-c", "1", music(name), "synth", "1", "sine", "440" });
        const QStringList common { "--library", library(), "--device-roots", folder.file("roots") };
        run(testsupport::besideProgram(LIBJOBS_PATH),
            QStringList { "--create" } + common + QStringList { "add", "--playlist", "P", music("a"), music("b") });
        run(testsupport::besideProgram(LIBJOBS_PATH), common + QStringList { "add", "--crate", "Box", music("a") });
        run(testsupport::besideProgram(LIBJOBS_PATH), common + QStringList { "add", music("c"), music("d") });
    }
    QString library() const { return folder.file("Library"); }
    QString music(const char* name) const { return folder.file(QStringLiteral("Music/%1.wav").arg(name)); }
    QString sql(const QString& statement) const
    {
        return testsupport::sqliteWaiting(folder.file("Library/m.db"), statement);
    }
    // The file names of a list's entries in play order ("a,c,d,b").
    QString entries(const char* title, int type) const
    {
        return sql(QStringLiteral("SELECT group_concat(n, ',') FROM (SELECT replace(t.filename, '.wav', '') AS n "
                                  "FROM ListTrackList e JOIN Track t ON t.id = e.trackId JOIN List l ON l.id = "
                                  "e.listId AND l.type = e.listType WHERE l.title = '%1' AND l.type = %2 "
                                  "ORDER BY e.trackNumber, n)")
                       .arg(QLatin1String(title))
                       .arg(type));
    }
    QString playlist() const { return entries("P", 1); }
    QString crate() const { return entries("Box", 4); }
    bool waitFor(const std::function<bool()>& condition) const
    {
        return testsupport::pumpUntil(condition, std::chrono::seconds(30));
    }
    static void registerDecks(StateMap& map)
    {
        map.registerProperty("/Client/SupportedFileTypes",
            StringListTranslator::createInitialState(0, 0, ulvoFileFormats::supportedReadExtensions(), 0, false), true);
        for (const char* deck : { "1", "2" }) {
            const std::string base = std::string("/Engine/Deck") + deck;
            map.registerProperty(base + "/LoadToDeck", StringTranslator::createInitialState(), true);
            map.registerProperty(base + "/Track/TrackName", StringTranslator::createInitialState(), true);
        }
    }
    std::unique_ptr<Tree> makeTree(const char* name = nullptr)
    {
        return std::make_unique<Tree>(library(), folder.file("roots"), name, false, true, &registerDecks);
    }
    long long idOf(Tree& tree, const char* name) const
    {
        const std::shared_ptr<librarian::Track> track = tree.librarian->findTrackByPath(music(name).toStdString());
        return track ? track->getUniversalId() : -1;
    }
    static void select(Tree& tree, std::initializer_list<int> rows)
    {
        QItemSelectionModel* selection = tree.collection->collectionSelectionModelPtr();
        selection->clearSelection();
        for (const int row : rows)
            tree.collection->selectTracks(row, row, QItemSelectionModel::Select);
    }
    static void setString(Tree& tree, const std::string& path, const QString& text)
    {
        const ulvo::refptr<Property> property = tree.map->findProperty(path);
        ASSERT_TRUE(property) << path;
        qobject_cast<StringTranslator*>(property->translator().get())->setString(text);
    }
    static QString stringAt(Tree& tree, const std::string& path)
    {
        const ulvo::refptr<Property> property = tree.map->findProperty(path);
        return property ? StringTranslator::stringFromState(property->state()) : QString();
    }
    // A drop as the plug-in fills it.
    static std::unique_ptr<ulvoMimeData> drop(const QStringList& ids, const QString& source, const QList<QUrl>& files)
    {
        auto data = std::make_unique<ulvoMimeData>();
        if (!ids.isEmpty())
            data->insert(QStringLiteral("semicolon-separated-list/Vantor/Browser"), ids);
        if (!source.isEmpty())
            data->insert(QStringLiteral("Vantor/Source"), source);
        if (!files.isEmpty())
            data->insert(QStringLiteral("text/uri-list"), QVariant::fromValue(files));
        return data;
    }

    testsupport::TempFolder folder;
};

TEST_F(EditingTest, DroppedIdsGoIntoThePlaylistAtTheDropIndexAndSkipWhatIsNoNumber)
{
    const std::unique_ptr<Tree> tree = makeTree();
    tree->show(tree->playlist("P"));
    ASSERT_EQ(playlist(), "a,b");
    QSignalSpy finished(tree->collection, &LibrarianCollectionController::insertingFinished);
    const QStringList ids { QString::number(idOf(*tree, "c")), "x", QString::number(idOf(*tree, "d")) };
    // The browser's ids win over the files of the same drop.
    const auto data = drop(ids, "Elsewhere", { QUrl::fromLocalFile(music("e")) });
    tree->collection->addTracksFromMimeData(data.get(), 1);
    EXPECT_TRUE(tree->collection->isInserting());
    EXPECT_TRUE(waitFor([&] { return !tree->collection->isInserting(); }));
    EXPECT_EQ(playlist(), "a,c,d,b");
    EXPECT_EQ(finished.count(), 1);
    ASSERT_TRUE(tree->waitForJobs());
    EXPECT_EQ(sql("SELECT COUNT(*) FROM Track"), "4");
}

TEST_F(EditingTest, DropRowsOutsideThePlaylistAppendAndADropOfNoIdsStartsNothing)
{
    const std::unique_ptr<Tree> tree = makeTree();
    tree->show(tree->playlist("P"));
    const struct {
        int index;
        const char* name;
        const char* entries;
    } drops[] = {
        { -5, "c", "a,b,c" },
        { 99, "d", "a,b,c,d" },
    };
    for (const auto& use : drops) {
        tree->collection->insertTracks({ idOf(*tree, use.name) }, use.index);
        // The inserting state starts with the job, which may not have started yet.
        EXPECT_TRUE(waitFor([&] { return playlist() == use.entries; })) << use.index << " " << playlist().toStdString();
        EXPECT_TRUE(waitFor([&] { return !tree->collection->isInserting() && !tree->jobs->hasJobs(); })) << use.index;
    }
    // Nothing left once the ids that are no numbers are skipped.
    const auto none = drop({ "x", "" }, "Elsewhere", {});
    tree->collection->addTracksFromMimeData(none.get(), 0);
    tree->collection->insertTracks({}, 0);
    EXPECT_FALSE(tree->collection->isInserting());
    EXPECT_FALSE(tree->jobs->hasJobs());
    EXPECT_EQ(playlist(), "a,b,c,d");
}

TEST_F(EditingTest, FilesDroppedOnTheShownPlaylistGoInAtTheDropRow)
{
    const std::unique_ptr<Tree> tree = makeTree();
    // No list is chosen in the playlists tree: the shown playlist takes them.
    tree->show(tree->playlist("P"));
    const auto data = drop({}, {}, { QUrl::fromLocalFile(music("e")) });
    tree->collection->addTracksFromMimeData(data.get(), 1);
    ASSERT_TRUE(tree->waitForJobs());
    EXPECT_TRUE(waitFor([&] { return playlist() == "a,e,b"; })) << playlist().toStdString();
    // Below the last row: at the end.
    tree->show(tree->playlist("P"));
    const auto again = drop({}, {}, { QUrl::fromLocalFile(music("c")) });
    tree->collection->addTracksFromMimeData(again.get(), 99);
    ASSERT_TRUE(tree->waitForJobs());
    EXPECT_TRUE(waitFor([&] { return playlist() == "a,e,b,c"; })) << playlist().toStdString();
}

TEST_F(EditingTest, NoInsertingFinishedWhenTheUserScrolledMeanwhile)
{
    const std::unique_ptr<Tree> tree = makeTree();
    tree->show(tree->playlist("P"));
    QSignalSpy finished(tree->collection, &LibrarianCollectionController::insertingFinished);
    tree->collection->insertTracks({ idOf(*tree, "c") }, -1);
    tree->collection->viewMovedWhileInserting();
    EXPECT_TRUE(waitFor([&] { return !tree->collection->isInserting(); }));
    EXPECT_EQ(finished.count(), 0);
    EXPECT_EQ(playlist(), "a,b,c");
}

TEST_F(EditingTest, ADropFromTheSameListMovesTheSelection)
{
    const std::unique_ptr<Tree> tree = makeTree();
    tree->show(tree->playlist("P"));
    select(*tree, { 0 });
    // The ids the drop carries do not matter: the selection moves.
    const auto data = drop({ QString::number(idOf(*tree, "c")) }, tree->collection->who(), {});
    tree->collection->addTracksFromMimeData(data.get(), 2);
    EXPECT_TRUE(waitFor([&] { return playlist() == "b,a"; })) << playlist().toStdString();
}

TEST_F(EditingTest, BrowserDropsOnTheWholeLibraryAndUnknownFormatsChangeNothing)
{
    const std::unique_ptr<Tree> tree = makeTree();
    // A list of the whole library's kind.
    tree->collection->setEmptyCollection(librarian::TrackCollectionWholeDatabase);
    ASSERT_TRUE(tree->collection->isCurrentCollectionWholeDatabaseBased());
    const auto ids = drop({ QString::number(idOf(*tree, "c")) }, "Elsewhere", {});
    tree->collection->addTracksFromMimeData(ids.get(), 0);
    ulvoMimeData unknown;
    unknown.insert(QStringLiteral("text/plain"), QStringLiteral("a"));
    tree->collection->addTracksFromMimeData(&unknown, 0);
    tree->collection->addTracksFromMimeData(nullptr, 0);
    EXPECT_FALSE(tree->collection->isInserting());
    ASSERT_TRUE(tree->waitForJobs());
    EXPECT_EQ(playlist(), "a,b");
    EXPECT_EQ(crate(), "a");
}

TEST_F(EditingTest, FilesDroppedOnACrateAppendToTheShownCrate)
{
    const std::unique_ptr<Tree> tree = makeTree();
    // No crate is chosen in the crates tree: the shown one takes them.
    tree->show(Tree::crate({ "Box" }));
    const auto data = drop({}, {}, { QUrl::fromLocalFile(music("e")) });
    tree->collection->addTracksFromMimeData(data.get(), 0);
    ASSERT_TRUE(tree->waitForJobs());
    EXPECT_TRUE(waitFor([&] { return crate() == "a,e"; })) << crate().toStdString();
}

TEST_F(EditingTest, FilesDroppedOnTheWholeLibraryGoToTheLibraryOnly)
{
    const std::unique_ptr<Tree> tree = makeTree();
    // A list of the whole library's kind.
    tree->collection->setEmptyCollection(librarian::TrackCollectionWholeDatabase);
    ASSERT_TRUE(tree->collection->isCurrentCollectionWholeDatabaseBased());
    const auto data = drop({}, {}, { QUrl::fromLocalFile(music("e")) });
    tree->collection->addTracksFromMimeData(data.get(), 0);
    ASSERT_TRUE(tree->waitForJobs());
    EXPECT_TRUE(waitFor([&] { return sql("SELECT COUNT(*) FROM Track") == "5"; }));
    EXPECT_EQ(playlist(), "a,b");
    EXPECT_EQ(crate(), "a");
}

TEST_F(EditingTest, RowsLeaveAPlaylistByTheirPlayOrderWhateverTheSorting)
{
    const std::unique_ptr<Tree> tree = makeTree();
    run(testsupport::besideProgram(LIBJOBS_PATH),
        { "--library", library(), "--device-roots", folder.file("roots"), "add", "--playlist", "P", music("c"),
            music("d") });
    CollectionJobSettings settings = tree->playlist("P");
    settings.ordering
        = { { LibrarianCollectionModel::convertToLibrarianColumn(Roles::Artist), librarian::OrderAscending },
              { LibrarianCollectionModel::convertToLibrarianColumn(Roles::Filename), librarian::OrderDescending } };
    tree->show(settings);
    ASSERT_EQ(tree->model->rowCount(), 4);
    // Rows 0 and 1 are d and c here.
    ASSERT_EQ(tree->collection->getTrackId(0), idOf(*tree, "d"));
    QSignalSpy removed(tree->collection, &LibrarianCollectionController::tracksRemoved);
    select(*tree, { 0, 1 });
    tree->collection->removeTracks();
    EXPECT_TRUE(waitFor([&] { return removed.count() == 1; }));
    EXPECT_EQ(playlist(), "a,b");
    // Still loaded tracks leave a list too; the track stays in the library.
    setString(*tree, "/Engine/Deck1/Track/TrackName", music("a"));
    tree->show(tree->playlist("P"));
    tree->collection->removeTrackAt(0);
    EXPECT_TRUE(waitFor([&] { return removed.count() == 2; }));
    EXPECT_EQ(playlist(), "b");
    EXPECT_EQ(sql("SELECT COUNT(*) FROM Track"), "4");
}

TEST_F(EditingTest, ARemovalTakenOutUnrunIsStillTold)
{
    const std::unique_ptr<Tree> tree = makeTree();
    tree->show(tree->playlist("P"));
    ASSERT_TRUE(tree->waitForJobs());
    QSignalSpy removed(tree->collection, &LibrarianCollectionController::tracksRemoved);
    tree->collection->removeTrackAt(0);
    // Cancelled before the queue ever ran it.
    tree->jobs->cancelAllJobs();
    EXPECT_TRUE(waitFor([&] { return removed.count() == 1; }));
    ASSERT_TRUE(tree->waitForJobs());
    EXPECT_EQ(playlist(), "a,b");
}

TEST_F(EditingTest, RowsLeaveACrate)
{
    const std::unique_ptr<Tree> tree = makeTree();
    tree->show(Tree::crate({ "Box" }));
    ASSERT_EQ(tree->model->rowCount(), 1);
    QSignalSpy removed(tree->collection, &LibrarianCollectionController::tracksRemoved);
    tree->collection->removeTrackAt(0);
    EXPECT_TRUE(waitFor([&] { return removed.count() == 1; }));
    EXPECT_EQ(crate(), "");
    EXPECT_EQ(sql("SELECT COUNT(*) FROM Track"), "4");
}

// The crates tree's root (shown at start and after a drive is let go) is
// the whole library, not a crate: the list reads its final kind, and its
// rows leave no crate (before, the crate path was empty, every crate lay
// below it, and a row left every crate that held it).
TEST_F(EditingTest, TheWholeLibraryOfTheCratesRootGivesUpNoRows)
{
    run(testsupport::besideProgram(LIBJOBS_PATH),
        { "--library", library(), "--device-roots", folder.file("roots"), "add", "--crate", "All", music("a"),
            music("b"), music("c"), music("d") });
    const std::unique_ptr<Tree> tree = makeTree();
    auto* crates = qobject_cast<ListsController*>(tree->controller->cratesControllerPtr());
    ASSERT_TRUE(crates);
    tree->show(Tree::crate({ "Box" }));
    ASSERT_FALSE(tree->collection->isCurrentCollectionWholeDatabaseBased());
    // What the list reads each time it is told the kind changed.
    std::vector<bool> told;
    QObject::connect(tree->collection, &LibrarianCollectionController::currentCollectionTypeChanged,
        [&] { told.push_back(tree->collection->isCurrentCollectionWholeDatabaseBased()); });
    crates->selectRoot();
    ASSERT_TRUE(tree->waitForJobs());
    ASSERT_EQ(tree->model->rowCount(), 4);
    EXPECT_TRUE(tree->collection->isCurrentCollectionWholeDatabaseBased());
    ASSERT_FALSE(told.empty());
    EXPECT_TRUE(told.back()) << "the list was last told of a crate";

    QSignalSpy removed(tree->collection, &LibrarianCollectionController::tracksRemoved);
    select(*tree, { 0, 1, 2, 3 });
    tree->collection->removeTracks();
    tree->collection->removeTrackAt(0);
    ASSERT_TRUE(tree->waitForJobs());
    QCoreApplication::processEvents();
    EXPECT_EQ(crate(), "a");
    EXPECT_EQ(entries("All", 4), "a,b,c,d");
    EXPECT_EQ(playlist(), "a,b");
    EXPECT_EQ(removed.count(), 0);
}

TEST_F(EditingTest, AClearedPlaylistIsEmpty)
{
    const std::unique_ptr<Tree> tree = makeTree();
    tree->show(tree->playlist("P"));
    tree->collection->clearDisplayedPlaylist();
    EXPECT_TRUE(waitFor([&] { return playlist().isEmpty(); }));
    EXPECT_EQ(sql("SELECT COUNT(*) FROM Track"), "4");
}

TEST_F(EditingTest, ALibraryRemovalSparesTheTrackOnADeck)
{
    const std::unique_ptr<Tree> tree = makeTree();
    const ulvo::refptr<AnalysisQueue> queue = tree->controller->analysisController()->analysisQueue();
    QSignalSpy dropped(queue.get(), &AnalysisQueue::removeUnavailableTracks);
    setString(*tree, "/Engine/Deck2/Track/TrackName", music("a"));
    tree->show(tree->playlist("P"));
    select(*tree, { 0, 1 });
    tree->collection->removeTracksFromDatabase();
    ASSERT_TRUE(tree->waitForJobs());
    EXPECT_EQ(sql("SELECT group_concat(replace(filename, '.wav', ''), ',') FROM (SELECT filename FROM Track ORDER "
                  "BY filename)"),
        "a,c,d");
    EXPECT_TRUE(waitFor([&] { return dropped.count() == 1; }));

    // Only loaded tracks selected: no job at all.
    tree->show(tree->playlist("P"));
    tree->started = 0;
    ASSERT_EQ(tree->model->rowCount(), 1);
    select(*tree, { 0 });
    tree->collection->removeTracksFromDatabase();
    ASSERT_TRUE(tree->waitForJobs());
    EXPECT_EQ(tree->started, 0);
    EXPECT_EQ(sql("SELECT COUNT(*) FROM Track"), "3");
}

TEST_F(EditingTest, LoadedTracksAreFoundByTheirPathAndEveryCopyLeaves)
{
    const std::unique_ptr<Tree> tree = makeTree();
    const long long a = idOf(*tree, "a");
    const long long b = idOf(*tree, "b");
    const long long c = idOf(*tree, "c");
    setString(*tree, "/Engine/Deck1/Track/TrackName", music("a"));
    setString(*tree, "/Engine/Deck2/Track/TrackName", folder.file("Music/missing.wav"));
    const struct {
        const char* what;
        std::vector<long long> ids;
        std::vector<long long> left;
    } cases[] = {
        { "empty", {}, {} },
        { "copies of a loaded track", { a, b, a, c, a }, { b, c } },
        { "nothing loaded among them", { c, b }, { c, b } },
        { "only loaded", { a }, {} },
    };
    for (const auto& use : cases)
        EXPECT_EQ(tree->collection->removeLoadedTracks(use.ids), use.left) << use.what;
}

TEST_F(EditingTest, AFileDroppedOnADeckIsAddedAndLoadedEachTime)
{
    const std::unique_ptr<Tree> tree = makeTree();
    const ulvo::refptr<Property> drop = tree->map->findProperty("/Client/Librarian/AddToDatabaseAndLoadToDeck2");
    ASSERT_TRUE(drop);
    auto* url = qobject_cast<UrlTranslator*>(drop->translator().get());
    ASSERT_NE(url, nullptr);
    for (int time = 0; time < 2; ++time) {
        setString(*tree, "/Engine/Deck2/LoadToDeck", QString());
        url->setUrl(QUrl::fromLocalFile(music("e")));
        EXPECT_TRUE(waitFor([&] { return stringAt(*tree, "/Engine/Deck2/LoadToDeck") == music("e"); })) << time;
        EXPECT_TRUE(UrlTranslator::urlFromState(drop->state()).isEmpty());
        ASSERT_TRUE(tree->waitForJobs());
    }
    EXPECT_EQ(sql("SELECT COUNT(*) FROM Track WHERE filename = 'e.wav'"), "1");
    EXPECT_EQ(stringAt(*tree, "/Engine/Deck1/LoadToDeck"), "");
}

TEST_F(EditingTest, OneFileDroppedOnTwoDecksAtOnceIsAddedOnce)
{
    const std::unique_ptr<Tree> tree = makeTree();
    ASSERT_TRUE(tree->waitForJobs());
    // The imports take turns: the second finds the file the first added.
    for (const char* deck : { "1", "2" }) {
        const ulvo::refptr<Property> drop
            = tree->map->findProperty(std::string("/Client/Librarian/AddToDatabaseAndLoadToDeck") + deck);
        ASSERT_TRUE(drop) << deck;
        qobject_cast<UrlTranslator*>(drop->translator().get())->setUrl(QUrl::fromLocalFile(music("e")));
    }
    EXPECT_TRUE(waitFor([&] {
        return stringAt(*tree, "/Engine/Deck1/LoadToDeck") == music("e")
            && stringAt(*tree, "/Engine/Deck2/LoadToDeck") == music("e");
    }));
    ASSERT_TRUE(tree->waitForJobs());
    EXPECT_EQ(sql("SELECT COUNT(*) FROM Track WHERE filename = 'e.wav'"), "1");
}

TEST_F(EditingTest, AnImportEndingAfterExitPreparationLoadsNothing)
{
    const std::unique_ptr<Tree> tree = makeTree();
    const ulvo::refptr<Property> drop = tree->map->findProperty("/Client/Librarian/AddToDatabaseAndLoadToDeck1");
    ASSERT_TRUE(drop);
    qobject_cast<UrlTranslator*>(drop->translator().get())->setUrl(QUrl::fromLocalFile(music("e")));
    ASSERT_TRUE(waitFor([&] { return UrlTranslator::urlFromState(drop->state()).isEmpty(); }));
    tree->controller->prepareExit();
    ASSERT_TRUE(tree->waitForJobs());
    testsupport::pumpFor(std::chrono::milliseconds(50));
    EXPECT_EQ(stringAt(*tree, "/Engine/Deck1/LoadToDeck"), "");
}

TEST_F(EditingTest, AnUnsupportedFileLeavesTheDeck)
{
    const std::unique_ptr<Tree> tree = makeTree();
    const QString text = folder.file("Music/notes.txt");
    QFile file(text);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not audio");
    file.close();
    const ulvo::refptr<Property> drop = tree->map->findProperty("/Client/Librarian/AddToDatabaseAndLoadToDeck1");
    ASSERT_TRUE(drop);
    qobject_cast<UrlTranslator*>(drop->translator().get())->setUrl(QUrl::fromLocalFile(text));
    EXPECT_TRUE(waitFor([&] { return UrlTranslator::urlFromState(drop->state()).isEmpty(); }));
    ASSERT_TRUE(tree->waitForJobs());
    testsupport::pumpFor(std::chrono::milliseconds(50));
    EXPECT_EQ(stringAt(*tree, "/Engine/Deck1/LoadToDeck"), "");
    EXPECT_EQ(sql("SELECT COUNT(*) FROM Track"), "4");
}

TEST_F(EditingTest, AnalysingTakesLoadedTracksReAnalysingSkipsThem)
{
    const std::unique_ptr<Tree> tree = makeTree();
    const ulvo::refptr<AnalysisQueue> queue = tree->controller->analysisController()->analysisQueue();
    QSignalSpy added(queue.get(), &AnalysisQueue::addTracks);
    setString(*tree, "/Engine/Deck1/Track/TrackName", music("a"));
    tree->show(tree->playlist("P"));
    select(*tree, { 0, 1 });
    const auto trigger = [&](const char* action) {
        const ulvo::refptr<Property> property
            = tree->map->findProperty(std::string("/Client/Librarian/Collection/") + action);
        ASSERT_TRUE(property) << action;
        qobject_cast<TwoStateTranslator*>(property->translator().get())->toggle(true);
        EXPECT_TRUE(waitFor([&] { return !TwoStateTranslator::getStateFromState(property->state()); })) << action;
    };
    trigger("AnalyzeSelectedTracks");
    ASSERT_TRUE(waitFor([&] { return added.count() >= 1; }));
    EXPECT_EQ(added.at(0).at(0).value<QVector<int64_t>>(), (QVector<int64_t> { idOf(*tree, "a"), idOf(*tree, "b") }));
    trigger("ReAnalyzeSelectedTracks");
    ASSERT_TRUE(waitFor([&] { return added.count() >= 2; }));
    EXPECT_EQ(added.at(1).at(0).value<QVector<int64_t>>(), (QVector<int64_t> { idOf(*tree, "b") }));
    // Only a loaded track: nothing is re-analysed.
    select(*tree, { 0 });
    trigger("ReAnalyzeSelectedTracks");
    testsupport::pumpFor(std::chrono::milliseconds(50));
    EXPECT_EQ(added.count(), 2);
    tree->controller->analysisController()->clearProcessingQueue();
}

TEST_F(EditingTest, MissingArtworkIsFilledAsAJobThatCannotBeInterrupted)
{
    const std::unique_ptr<Tree> tree = makeTree();
    tree->show(tree->playlist("P"));
    QString title;
    QObject::connect(tree->jobs.get(), &JobController::jobStarted, [&](ThreadWeaver::JobPointer) { title = "seen"; });
    tree->collection->UpdateMissingAlbumArt();
    EXPECT_TRUE(tree->waitForJobs());
    EXPECT_EQ(title, "seen");
    EXPECT_EQ(tree->model->rowCount(), 2);
}

} // namespace
