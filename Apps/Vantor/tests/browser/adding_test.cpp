// Adding, importing and loading tracks through the librarian controller on a
// real library with WAV and FLAC files from sox and ffmpeg, read back with
// sqlite3: dropped folders become crates, the analysis queue hears of new
// tracks, the decks' load requests, tempo write-back and loaded tracks, the
// integration switches and the exit preparation.

#include "testsupport/besideprogram.h"
#include "browser/browsertree.h"

#include "client/VantorLibrarianChildren.h"
#include "lists/PreparelistController.h"

#include "foreign/itunescontroller.h"

#include "library/analysis/analysiscontroller.h"
#include "library/librarycontrol/collectionroles.h"
#include "library/librarycontrol/devicescontroller.h"
#include "library/librarycontrol/librariancollectioncontroller.h"
#include "library/librarycontrol/librariancontroller.h"

#include "libjobs/populatemissingalbumartjob.h"
#include "libjobs/reimporttrackmetadatajob.h"
#include "librarian/facade/librarian.h"
#include "librarian/database.h"
#include "librarian/perfdata/performancedata.h"
#include "librarian/tracks/track.h"

#include "state/files/statedeserializer.h"
#include "state/statenode.h"
#include "state/translators/actiontranslators.h"
#include "state/translators/externalcontrollertranslator.h"
#include "state/translators/int64arraytranslator.h"
#include "state/translators/normalizedfloattranslator.h"
#include "state/translators/stringlisttranslator.h"
#include "state/translators/stringtranslator.h"
#include "state/translators/twostatetranslator.h"

#include "testsupport/logcapture.h"
#include "testsupport/pumpuntil.h"
#include "testsupport/sqlitecli.h"
#include "testsupport/tempfolder.h"

#include "trackdata/readers/fileformats.h"

#include "ulvo/pathutils.h"

#include <ThreadWeaver/IdDecorator>

#include <QDir>
#include <QSignalSpy>
#include <QFileInfo>
#include <QUrl>

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

namespace
{

using browsertest::run;
using browsertest::Tree;

// Every array written to a property, as written.
class ArrayRecorder : public ulvo::refcounted, public Property::Observer
{
public:
    void stateChanged(Property* property) override
    {
        arrays.push_back(Int64ArrayTranslator::getArrayFromState(property->state()));
    }
    std::vector<QVector<int64_t>> arrays;
};

void wav(const QString& path, int seconds = 1)
{
    run(QStringLiteral("sox"),
        { "-n", "-r", "8000", "-c", "1", path, "synth", QString::number(seconds), "sine", "440" });
}

void flac(const QString& path)
{
    run(QStringLiteral("ffmpeg"),
        { "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
            "sine=frequency=330:sample_rate=8000:duration=1", path });
}

void setOn(StateMap& map, const char* path, bool on)
{
    const ulvo::refptr<Property> property = map.findProperty(path);
    ASSERT_TRUE(property) << path;
    auto* flag = qobject_cast<TwoStateTranslator*>(property->translator().get());
    ASSERT_NE(flag, nullptr) << path;
    flag->toggle(on);
}

void setString(StateMap& map, const std::string& path, const QString& text)
{
    const ulvo::refptr<Property> property = map.findProperty(path);
    ASSERT_TRUE(property) << path;
    qobject_cast<StringTranslator*>(property->translator().get())->setString(text);
}

QString stringAt(StateMap& map, const std::string& path)
{
    const ulvo::refptr<Property> property = map.findProperty(path);
    return property ? StringTranslator::stringFromState(property->state()) : QString();
}

// A foreign library's controller that counts the update requests it gets.
class CountingForeign : public QObject, public StateNode
{
    Q_OBJECT
public:
    CountingForeign(StateNode* parent, StateMap* map)
        : StateNode(parent, "TraktorController", map, true)
    {
    }
    Q_INVOKABLE bool isWorkerUpdatingTraktorDatabase() const { return updating; }
    Q_INVOKABLE void updateTraktorDatabase() { ++updates; }
    Q_INVOKABLE void interruptTraktorDatabaseUpdate() { ++interrupts; }
    bool updating = false;
    int updates = 0;
    int interrupts = 0;
};

class CountingChildren : public VantorLibrarianChildren
{
public:
    using VantorLibrarianChildren::VantorLibrarianChildren;
    LibrarianChild createForeign(LibrarianController& librarian, Foreign library) override
    {
        if (library != Foreign::Traktor)
            return VantorLibrarianChildren::createForeign(librarian, library);
        traktor = new CountingForeign(&librarian, librarian.stateMap().get());
        return LibrarianChild(traktor);
    }
    CountingForeign* traktor = nullptr;
};

// A library with one seed track, a folder "Set" of two WAV files and one
// FLAC file, and loose files.
class AddingTest : public ::testing::Test
{
protected:
    AddingTest()
    {
        QDir().mkpath(folder.file("Set"));
        QDir().mkpath(folder.file("roots"));
        wav(folder.file("seed.wav"));
        wav(folder.file("Set/a.wav"));
        wav(folder.file("Set/b.wav"), 2);
        flac(folder.file("Set/c.flac"));
        wav(folder.file("loose1.wav"));
        wav(folder.file("loose2.wav"), 2);
        run(testsupport::besideProgram(LIBJOBS_PATH),
            { "--create", "--library", library(), "--device-roots", folder.file("roots"), "add",
                folder.file("seed.wav") });
    }
    QString library() const { return folder.file("Library"); }
    QString sql(const QString& statement) const
    {
        return testsupport::sqliteWaiting(folder.file("Library/m.db"), statement);
    }
    QString crates() const
    {
        return sql("SELECT group_concat(title, '|') FROM (SELECT title FROM List WHERE type = 4 ORDER BY title)");
    }
    int tracksOfCrate(const QString& title) const
    {
        return sql(QStringLiteral("SELECT COUNT(*) FROM ListTrackList JOIN List ON List.id = ListTrackList.listId "
                                  "AND List.type = ListTrackList.listType WHERE List.type = 4 AND List.title = '%1'")
                       .arg(title))
            .toInt();
    }
    static void registerDeck(StateMap& map)
    {
        // What the client supports, as it registers it.
        map.registerProperty("/Client/SupportedFileTypes",
            StringListTranslator::createInitialState(0, 0, ulvoFileFormats::supportedReadExtensions(), 0, false), true);
        map.registerProperty("/Engine/Deck1/LoadToDeck", StringTranslator::createInitialState(), true);
        map.registerProperty("/Engine/Deck1/Track/TrackName", StringTranslator::createInitialState(), true);
        map.registerProperty("/Engine/Deck1/Track/OriginalTempo",
            NormalizedFloatTranslator::createInitialState(0.0f, 0.0f, 0.0f, 300.0f, 0.0f, "", 0), true);
        map.registerProperty(
            "/Engine/Deck1/PlayState", TwoStateTranslator::createInitialState(false, false, "Off", "On", false), true);
        map.registerProperty("/Client/Preferences/Profile/Application/LockPlayingDeck",
            StringListTranslator::createInitialState(0, 0, QStringList { "Off", "On" }, 0, false), true);
        map.registerProperty("/Qml/ControlFocus/FocusArea",
            StringListTranslator::createInitialState(0, 0, QStringList { "Tracklist", "Prepare", "Other" }, 0, false),
            true);
    }
    std::unique_ptr<Tree> makeTree(const char* name = nullptr)
    {
        return std::make_unique<Tree>(library(), folder.file("roots"), name, false, true, &registerDeck);
    }
    QUrl url(const QString& name) const { return QUrl::fromLocalFile(folder.file(name)); }

    testsupport::TempFolder folder;
};

TEST_F(AddingTest, ADroppedFolderFillsANewCrateOfItsNameThenOfTheNextFreeName)
{
    const std::unique_ptr<Tree> tree = makeTree();
    for (int drop = 0; drop < 2; ++drop) {
        ASSERT_TRUE(tree->controller->addTracksToLibrarian({ url("Set") }, nullptr, -1, tree->collection, true));
        ASSERT_TRUE(tree->waitForJobs());
    }
    EXPECT_EQ(crates(), "Set|Set (1)");
    EXPECT_EQ(tracksOfCrate("Set"), 3);
    EXPECT_EQ(tracksOfCrate("Set (1)"), 3);
    EXPECT_EQ(sql("SELECT COUNT(*) FROM Track"), "4");
    EXPECT_FALSE(tree->collection->isInserting());
}

TEST_F(AddingTest, TwoUrlsOrOneFileGiveNoCrate)
{
    const struct {
        const char* what;
        QList<QUrl> urls;
        const char* tracks;
    } cases[] = {
        { "two urls", { url("loose1.wav"), url("Set") }, "5" },
        { "one file", { url("loose2.wav") }, "6" },
    };
    const std::unique_ptr<Tree> tree = makeTree();
    for (const auto& drop : cases) {
        std::vector<std::string> path;
        tree->controller->appendFolderNameToCratePathIfUrlListOnlyContainsOneEntryAndIsFolder(drop.urls, path);
        EXPECT_TRUE(path.empty()) << drop.what;
        ASSERT_TRUE(tree->controller->addTracksToLibrarian(drop.urls, nullptr, -1, tree->collection, true));
        ASSERT_TRUE(tree->waitForJobs()) << drop.what;
        EXPECT_EQ(sql("SELECT COUNT(*) FROM Track"), drop.tracks) << drop.what;
        EXPECT_EQ(crates(), "") << drop.what;
    }
}

TEST_F(AddingTest, WithAutoAnalysisTheQueueHearsOfAddedTracksAndOfEveryImport)
{
    const std::unique_ptr<Tree> tree = makeTree();
    setOn(*tree->map, "/Client/Preferences/AutoAnalysis", true);
    const ulvo::refptr<Property> queue = tree->map->findProperty("/Client/Librarian/Analyzer/AddTrackToAnalysisQueue");
    ASSERT_TRUE(queue);
    // The recorder alone hears the queue's input (the queue would empty it).
    queue->removeObserver(tree->controller->analysisController());
    const ulvo::refptr<ArrayRecorder> recorder(new ArrayRecorder);
    queue->addObserver(recorder.get());
    recorder->arrays.clear(); // what it was told on registering

    ASSERT_TRUE(tree->controller->addTracksToLibrarian({ url("Set") }, nullptr, -1, tree->collection, false));
    ASSERT_TRUE(tree->waitForJobs());
    ASSERT_EQ(recorder->arrays.size(), 1u);
    EXPECT_EQ(recorder->arrays[0].size(), 3);
    std::set<int64_t> added;
    for (const char* name : { "Set/a.wav", "Set/b.wav", "Set/c.flac" }) {
        const std::shared_ptr<librarian::Track> track
            = tree->librarian->findTrackByPath(folder.file(name).toStdString());
        ASSERT_TRUE(track) << name;
        added.insert(track->getUniversalId());
    }
    EXPECT_EQ(std::set<int64_t>(recorder->arrays[0].begin(), recorder->arrays[0].end()), added);

    // A folder without files adds nothing: nothing is written.
    QDir().mkpath(folder.file("Empty"));
    ASSERT_TRUE(tree->controller->addTracksToLibrarian({ url("Empty") }, nullptr, -1, tree->collection, false));
    ASSERT_TRUE(tree->waitForJobs());
    EXPECT_EQ(recorder->arrays.size(), 1u);

    // An import writes its ids even when it imported none.
    tree->controller->importTracks({ 987654321 }, {}, 0, QString());
    ASSERT_TRUE(tree->waitForJobs());
    ASSERT_TRUE(testsupport::pumpUntil([&] { return recorder->arrays.size() >= 2; }));
    ASSERT_EQ(recorder->arrays.size(), 2u);
    EXPECT_TRUE(recorder->arrays[1].isEmpty());
    EXPECT_FALSE(tree->collection->isInserting());
    queue->removeObserver(recorder.get());
}

TEST_F(AddingTest, LoadToDeckWritesTheFocusedListsRowOnlyForExactlyOneSelectedRow)
{
    const std::unique_ptr<Tree> tree = makeTree();
    ASSERT_TRUE(tree->controller->addTracksToLibrarian({ url("Set") }, nullptr, -1, tree->collection, false));
    ASSERT_TRUE(tree->waitForJobs());
    tree->show(Tree::crate());
    ASSERT_EQ(tree->model->rowCount(), 4);
    const ulvo::refptr<Property> action = tree->map->findProperty("/Client/Librarian/LoadToDeck1");
    ASSERT_TRUE(action);
    auto* focus = qobject_cast<StringListTranslator*>(
        tree->map->findProperty("/Qml/ControlFocus/FocusArea")->translator().get());
    const struct {
        const char* what;
        int focus;
        int first;
        int last;
        bool loads;
    } cases[] = {
        { "one row", 0, 1, 1, true },
        { "two rows", 0, 0, 1, false },
        { "no row", 0, -1, -1, false },
        { "focus elsewhere", 2, 2, 2, false },
    };
    for (const auto& load : cases) {
        setString(*tree->map, "/Engine/Deck1/LoadToDeck", QString());
        focus->setCurrentIdx(load.focus);
        if (load.first < 0)
            tree->collection->collectionSelectionModelPtr()->clearSelection();
        else
            tree->collection->selectTracks(load.first, load.last, QItemSelectionModel::ClearAndSelect);
        QCoreApplication::processEvents();
        qobject_cast<TwoStateTranslator*>(action->translator().get())->toggle(true);
        QCoreApplication::processEvents();
        const QString expected = load.loads ? tree->collection->getCurrentItemPath() : QString();
        EXPECT_EQ(stringAt(*tree->map, "/Engine/Deck1/LoadToDeck"), expected) << load.what;
        if (load.loads) {
            EXPECT_FALSE(expected.isEmpty());
        }
        EXPECT_EQ(ActionTriggerTranslator::stateFromState(action->state()), 0) << load.what << ": reset";
    }
}

TEST_F(AddingTest, APlayingLockedDeckGetsThePathButThePrepareListRecordsNoLoadingRow)
{
    const std::unique_ptr<Tree> tree = makeTree();
    auto* prepare = qobject_cast<PreparelistController*>(tree->controller->preparelistControllerObject());
    ASSERT_NE(prepare, nullptr);
    prepare->startNewCollectionJob(Tree::crate());
    ASSERT_TRUE(tree->waitForJobs());
    ASSERT_GE(prepare->collectionModel()->rowCount(), 1);
    prepare->selectTracks(0, 0, QItemSelectionModel::ClearAndSelect);
    const QString path = prepare->getCurrentItemPath();
    const struct {
        const char* what;
        bool playing;
        int lock;
        int recorded;
    } cases[] = {
        { "playing and locked", true, 1, -1 },
        { "playing, not locked", true, 0, 0 },
    };
    auto* lock = qobject_cast<StringListTranslator*>(
        tree->map->findProperty("/Client/Preferences/Profile/Application/LockPlayingDeck")->translator().get());
    for (const auto& load : cases) {
        setString(*tree->map, "/Engine/Deck1/LoadToDeck", QString());
        setOn(*tree->map, "/Engine/Deck1/PlayState", load.playing);
        lock->setCurrentIdx(load.lock);
        tree->controller->loadToDeck(1, path, true);
        EXPECT_EQ(stringAt(*tree->map, "/Engine/Deck1/LoadToDeck"), path) << load.what;
        EXPECT_EQ(prepare->indexForLoadingDeck(1), load.recorded) << load.what;
    }
}

TEST_F(AddingTest, ADecksEditedTempoReachesItsAnalysedTrackButNotWhileItsDriveIsEjected)
{
    const std::unique_ptr<Tree> tree = makeTree();
    const QString seed = folder.file("seed.wav");
    const std::shared_ptr<librarian::Track> track = tree->librarian->findTrackByPath(seed.toStdString());
    ASSERT_TRUE(track);
    const std::shared_ptr<librarian::PerformanceData> record
        = tree->librarian->getOrCreatePerformanceDataByUniversalId(track->getUniversalId());
    ASSERT_TRUE(record);
    record->_isAnalyzed.setValue(true);
    const std::shared_ptr<librarian::Database> database = track->getDatabase().lock();
    ASSERT_TRUE(database);
    ASSERT_EQ(record->save(*database->getDatabaseConnectionPerformanceData()), librarian::Ok);
    setString(*tree->map, "/Engine/Deck1/Track/TrackName", seed);
    auto* tempo = qobject_cast<NormalizedFloatTranslator*>(
        tree->map->findProperty("/Engine/Deck1/Track/OriginalTempo")->translator().get());
    ASSERT_NE(tempo, nullptr);
    const QString stored = "SELECT bpmAnalyzed FROM Track WHERE path LIKE '%seed.wav'";

    tempo->setUnnormalized(128.0f);
    QCoreApplication::processEvents();
    ASSERT_TRUE(tree->waitForJobs());
    EXPECT_EQ(sql(stored), "128.0");

    DevicesController* devices = tree->controller->devicesControllerPtr();
    ASSERT_NE(devices, nullptr);
    const QString drive = ulvoUtils::path::getRootFromPath(seed);
    devices->setDeviceBeingEjected(drive, true);
    tempo->setUnnormalized(140.0f);
    QCoreApplication::processEvents();
    ASSERT_TRUE(tree->waitForJobs());
    EXPECT_EQ(sql(stored), "128.0");
    devices->setDeviceBeingEjected(drive, false);
}

TEST_F(AddingTest, AOneEntryListPathIsOnlyWarnedAbout)
{
    const std::unique_ptr<Tree> tree = makeTree();
    testsupport::LogCapture log;
    tree->controller->addTracksToList({ "Library" }, { "1" }, false, 1);
    EXPECT_TRUE(log.contains("Destination path too short."));
    EXPECT_FALSE(tree->jobs->hasJobs());
}

TEST_F(AddingTest, ADecomposedDeckPathIsFoundAsItIsSpelled)
{
    // "é" decomposed: the file's name as the file system spells it.
    const QString decomposed = folder.file(QString::fromUtf8("Cafe\xCC\x81.wav"));
    wav(decomposed);
    const std::unique_ptr<Tree> tree = makeTree();
    ASSERT_TRUE(tree->controller->addTracksToLibrarian(
        { QUrl::fromLocalFile(decomposed) }, nullptr, -1, tree->collection, false));
    ASSERT_TRUE(tree->waitForJobs());
    const std::shared_ptr<librarian::Track> track = tree->librarian->findTrackByPath(decomposed.toStdString());
    ASSERT_TRUE(track);
    const struct {
        const char* what;
        QString path;
        qint64 id;
    } cases[] = {
        { "its own spelling", decomposed, track->getUniversalId() },
        { "a file not in the library", folder.file("loose1.wav"), LibrarianController::kInvalidTrackId },
        { "no file", QString(), LibrarianController::kInvalidTrackId },
    };
    for (const auto& deck : cases) {
        setString(*tree->map, "/Engine/Deck1/Track/TrackName", deck.path);
        QCoreApplication::processEvents();
        EXPECT_EQ(tree->controller->loadedTracksUniversalIds()[0], deck.id) << deck.what;
    }
}

TEST_F(AddingTest, TheIntegrationSwitchesRebuildTheCollectionList)
{
    const std::unique_ptr<Tree> tree
        = std::make_unique<Tree>(library(), folder.file("roots"), nullptr, false, true, [](StateMap& map) {
              registerDeck(map);
              map.registerProperty(
                  "/Configuration/IntegrateITunes", StringTranslator::createInitialState("True", false), true);
          });
    auto* collections = qobject_cast<StringListTranslator*>(
        tree->map->findProperty("/Client/Librarian/Collections")->translator().get());
    ASSERT_NE(collections, nullptr);
    const struct {
        const char* what;
        const char* preference;
        bool on;
        const char* shown;
        QStringList entries;
        int current;
    } cases[] = {
        { "iTunes shown, switched off", "/Client/Preferences/IntegrateITunesLibrary", false, "iTunes",
            { "Crates", "Playlists", "Files" }, 0 },
        { "Files shown, Traktor on", "/Client/Preferences/IntegrateTraktorLibrary", true, "Files",
            { "Crates", "Playlists", "Traktor", "Files" }, 3 },
        { "Traktor shown, Traktor off", "/Client/Preferences/IntegrateTraktorLibrary", false, "Traktor",
            { "Crates", "Playlists", "Files" }, 0 },
    };
    for (const auto& change : cases) {
        if (collections->getQStringList().indexOf(change.shown) < 0)
            ADD_FAILURE() << change.what << ": nothing to show";
        collections->setCurrentIdx(collections->getQStringList().indexOf(change.shown));
        setOn(*tree->map, change.preference, change.on);
        QCoreApplication::processEvents();
        EXPECT_EQ(collections->getQStringList(), change.entries) << change.what;
        EXPECT_EQ(collections->currentIdx(), change.current) << change.what;
    }
}

TEST_F(AddingTest, TheNodesActionsAreResetWhetherOrNotAJobRuns)
{
    const std::unique_ptr<Tree> tree = makeTree();
    ASSERT_TRUE(tree->waitForJobs());
    setString(*tree->map, "/Client/Librarian/SyncModifiedTracksDevice", QString());
    const struct {
        const char* action;
        int jobs;
    } cases[] = {
        { "/Client/Librarian/ImportSelectedTracks", 0 }, // nothing selected
        { "/Client/Librarian/ResetPlayedTracks", 1 }, { "/Client/Librarian/SyncModifiedTracks", 0 }, // no drive
    };
    for (const auto& use : cases) {
        const int before = tree->started;
        const ulvo::refptr<Property> action = tree->map->findProperty(use.action);
        ASSERT_TRUE(action) << use.action;
        qobject_cast<TwoStateTranslator*>(action->translator().get())->toggle(true);
        ASSERT_TRUE(tree->waitForJobs()) << use.action;
        EXPECT_EQ(tree->started - before, use.jobs) << use.action;
        EXPECT_EQ(ActionTriggerTranslator::stateFromState(action->state()), 0) << use.action;
    }
}

TEST_F(AddingTest, ReReadActionsAreUsableAgainWhetherTheirJobRunsOrIsCancelledUnrun)
{
    const std::unique_ptr<Tree> tree = makeTree();
    ASSERT_TRUE(tree->waitForJobs());
    const std::shared_ptr<librarian::Track> seed
        = tree->librarian->findTrackByPath(folder.file("seed.wav").toStdString());
    ASSERT_TRUE(seed);
    const ulvo::refptr<Property> action
        = tree->map->findProperty(tree->collection->path() + "/ReReadMetadataOfSelectedTracks");
    ASSERT_TRUE(action);
    const auto editable = [&action] {
        const ulvo::refptr<Translator> translator = action->translator();
        const auto* control = dynamic_cast<const ExternalControllerTranslator*>(translator.get());
        return control && control->editable();
    };
    const struct {
        const char* what;
        bool cancel;
    } cases[] = { { "run", false }, { "cancelled before it starts", true } };
    for (const auto& use : cases) {
        tree->controller->reimportTracksMetadata({ seed->getUniversalId() }, false);
        EXPECT_FALSE(editable()) << use.what;
        if (use.cancel)
            tree->jobs->cancelAllJobs(); // still waiting to be handed to the queue
        ASSERT_TRUE(tree->waitForJobs()) << use.what;
        EXPECT_TRUE(testsupport::pumpUntil(editable)) << use.what;
    }
}

TEST_F(AddingTest, TheCurrentCollectionControllerFollowsTheFocusAndTellsItsChange)
{
    const std::unique_ptr<Tree> tree = makeTree();
    ASSERT_TRUE(tree->waitForJobs());
    auto* focus = qobject_cast<StringListTranslator*>(
        tree->map->findProperty("/Qml/ControlFocus/FocusArea")->translator().get());
    ASSERT_TRUE(focus);
    QSignalSpy changed(tree->controller.get(), &LibrarianController::abstractCollectionControllerChanged);
    const struct {
        const char* what;
        int focus;
        QObject* current;
    } cases[] = {
        { "prepare list", 1, tree->controller->preparelistControllerObject() },
        { "elsewhere", 2, nullptr },
        { "track list", 0, tree->collection },
    };
    for (const auto& use : cases) {
        const int before = changed.count();
        focus->setCurrentIdx(use.focus);
        EXPECT_TRUE(testsupport::pumpUntil([&] { return changed.count() > before; })) << use.what;
        EXPECT_EQ(tree->controller->property("abstractCollectionController").value<QObject*>(), use.current)
            << use.what;
    }
}

TEST_F(AddingTest, OverlappingAddJobsKeepTheListInsertingUntilTheLastEnds)
{
    const std::unique_ptr<Tree> tree = makeTree();
    ASSERT_TRUE(tree->waitForJobs());
    QSignalSpy finished(tree->collection, &LibrarianCollectionController::insertingFinished);
    tree->collection->startInserting();
    tree->collection->startInserting();
    tree->collection->endInserting();
    EXPECT_TRUE(tree->collection->isInserting());
    EXPECT_EQ(finished.count(), 0); // only the last end announces
    tree->collection->endInserting();
    EXPECT_FALSE(tree->collection->isInserting());
    EXPECT_EQ(finished.count(), 1);
    tree->collection->endInserting(); // one end too many changes nothing
    EXPECT_EQ(finished.count(), 1);
    tree->collection->startInserting();
    EXPECT_TRUE(tree->collection->isInserting());
    tree->collection->endInserting();
    EXPECT_FALSE(tree->collection->isInserting());
    EXPECT_EQ(finished.count(), 2);
    // A scroll during the first job still counts when a second one starts.
    tree->collection->startInserting();
    tree->collection->viewMovedWhileInserting();
    tree->collection->startInserting();
    tree->collection->endInserting();
    tree->collection->endInserting();
    EXPECT_EQ(finished.count(), 2);
    // A new first start forgets the scroll.
    tree->collection->startInserting();
    tree->collection->endInserting();
    EXPECT_EQ(finished.count(), 3);
}

TEST_F(AddingTest, ADroppedFolderNamedThroughDotsGivesTheFoldersOwnName)
{
    const std::unique_ptr<Tree> tree = makeTree();
    ASSERT_TRUE(tree->waitForJobs());
    // ".." names the parent: the crate gets the parent's name, never "..".
    const QString parent = QFileInfo(QDir::cleanPath(folder.file("Set/.."))).fileName();
    const struct {
        const char* what;
        QString path;
        QString name;
    } cases[] = {
        { "trailing ..", folder.file("Set/.."), parent },
        { "trailing .", folder.file("Set/."), QStringLiteral("Set") },
        { "through ..", folder.file("Set/../Set"), QStringLiteral("Set") },
    };
    for (const auto& use : cases) {
        std::vector<std::string> path;
        tree->controller->appendFolderNameToCratePathIfUrlListOnlyContainsOneEntryAndIsFolder(
            { QUrl::fromLocalFile(use.path) }, path);
        ASSERT_EQ(path.size(), 1u) << use.what;
        EXPECT_EQ(QString::fromStdString(path.front()), use.name) << use.what;
    }
}

TEST_F(AddingTest, TheTraktorSwitchShowsItsCollectionAndStartsAndInterruptsNothing)
{
    CountingChildren* counting = nullptr;
    const std::unique_ptr<Tree> tree = std::make_unique<Tree>(
        library(), folder.file("roots"), nullptr, false, true,
        [](StateMap& map) {
            registerDeck(map);
            map.registerProperty(
                "/Configuration/IntegrateTraktor", StringTranslator::createInitialState("True", false), true);
        },
        [&counting](StateMap* map, ulvo::TimeService* timer, std::shared_ptr<librarian::Librarian> librarian,
            ulvo::refptr<JobController> jobs) {
            auto children = std::make_unique<CountingChildren>(map, timer, std::move(librarian), jobs);
            counting = children.get();
            return children;
        });
    ASSERT_NE(counting, nullptr);
    CountingForeign* traktor = counting->traktor;
    ASSERT_NE(traktor, nullptr);
    const char* const preference = "/Client/Preferences/IntegrateTraktorLibrary";
    const auto collections = [&tree] {
        return qobject_cast<StringListTranslator*>(
            tree->map->findProperty("/Client/Librarian/Collections")->translator().get())
            ->getQStringList();
    };
    // Off until the user turns it on, although the configuration integrates it.
    ASSERT_FALSE(collections().contains("Traktor"));
    const struct {
        const char* what;
        bool on;
        bool updating;
        int updates;
        int interrupts;
    } cases[] = {
        { "off", false, false, 0, 0 },
        { "on", true, false, 0, 0 },
        { "off again", false, false, 0, 0 },
        { "on while updating", true, true, 0, 0 },
    };
    for (const auto& change : cases) {
        traktor->updating = change.updating;
        setOn(*tree->map, preference, change.on);
        QCoreApplication::processEvents();
        EXPECT_EQ(traktor->updates, change.updates) << change.what;
        EXPECT_EQ(traktor->interrupts, change.interrupts) << change.what;
        EXPECT_EQ(collections().contains("Traktor"), change.on) << change.what;
    }
    // Changed while nobody hears it, then told in the start-up pass: the
    // list follows, still nothing starts or stops.
    const ulvo::refptr<StateDeSerializer> silent(new StateDeSerializer);
    tree->map->setStateDeSerializer(silent.get());
    setOn(*tree->map, preference, false);
    tree->map->setStateDeSerializer(nullptr);
    tree->map->updateObservers();
    QCoreApplication::processEvents();
    EXPECT_FALSE(collections().contains("Traktor"));
    EXPECT_EQ(traktor->updates, 0);
    EXPECT_EQ(traktor->interrupts, 0);
}

TEST_F(AddingTest, AnITunesImportStartedByANewPathEndsWithTheMissingAlbumArtRefresh)
{
    const std::unique_ptr<Tree> tree
        = std::make_unique<Tree>(library(), folder.file("roots"), nullptr, false, true, [](StateMap& map) {
              registerDeck(map);
              map.registerProperty(
                  "/Configuration/IntegrateITunes", StringTranslator::createInitialState("True", false), true);
          });
    auto* iTunes = qobject_cast<ITunesController*>(tree->controller->iTunesControllerPtr());
    ASSERT_NE(iTunes, nullptr);
    EXPECT_EQ(iTunes->path(), "/Client/Librarian/iTunes");
    tree->controller->startWorker();
    const QByteArray empty
        = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>Tracks</key>"
          "<dict/><key>Playlists</key><array/></dict></plist>\n";
    std::vector<std::string> kinds;
    QObject::connect(tree->jobs.get(), &JobController::jobStarted, [&kinds](ThreadWeaver::JobPointer job) {
        Job* inner = JobController::getJobPtr(job.data());
        kinds.push_back(inner && dynamic_cast<PopulateMissingAlbumArtJob*>(inner) ? "album art" : "other");
    });
    QSignalSpy updating(iTunes, &ITunesController::isUpdatingITunesDatabaseChanged);
    const ulvo::refptr<Property> path = tree->map->findProperty("/Client/Preferences/ITunesLibraryXmlPath");
    ASSERT_TRUE(path);
    auto* text = qobject_cast<StringTranslator*>(path->translator().get());
    text->setString(folder.write("first.xml", empty));
    text->setString(folder.write("second.xml", empty));
    EXPECT_TRUE(testsupport::pumpUntil([&] { return updating.size() == 2 && kinds.size() == 2; }));
    EXPECT_TRUE(tree->waitForJobs());
    EXPECT_EQ(kinds, (std::vector<std::string> { "other", "album art" }));
}

TEST_F(AddingTest, ChangesFromAWorkerThreadAreHandledOnTheControllersThread)
{
    const std::unique_ptr<Tree> tree = makeTree();
    const QString seed = folder.file("seed.wav");
    const std::shared_ptr<librarian::Track> track = tree->librarian->findTrackByPath(seed.toStdString());
    ASSERT_TRUE(track);
    const qint64 id = track->getUniversalId();
    bool saved = false;
    QObject::connect(tree->controller.get(), &LibrarianController::metaDataUpdated, tree->controller.get(),
        [&saved](qint64, int, bool ok) { saved = ok; });
    std::thread worker([&tree, &seed, id] {
        setString(*tree->map, "/Engine/Deck1/Track/TrackName", seed);
        tree->controller->updateMetaData(id, CollectionRoles::Song, QStringLiteral("Renamed"));
    });
    worker.join();
    EXPECT_TRUE(testsupport::pumpUntil([&] { return saved && !tree->jobs->hasJobs(); }));
    EXPECT_EQ(tree->controller->loadedTracksUniversalIds()[0], id);
    const std::shared_ptr<librarian::Track> stored = tree->librarian->getTrackByUniversalId(id);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->_title.getValue(), "Renamed");
}

TEST_F(AddingTest, IdsThatAreNoNumbersAreSkippedWithAWarning)
{
    const std::unique_ptr<Tree> tree = makeTree();
    for (const bool fileSource : { false, true }) {
        testsupport::LogCapture log;
        tree->controller->addTracksToList({ "Library", "Crate" }, { "12x", "", "99999999999999999999" }, fileSource, 4);
        EXPECT_EQ(log.count("A track id that is no number is skipped"), 3) << fileSource;
        ASSERT_TRUE(tree->waitForJobs());
    }
}

TEST_F(AddingTest, ExitPreparationLeavesNoEmptyHistoryList)
{
    const std::unique_ptr<Tree> tree = makeTree();
    ASSERT_TRUE(tree->waitForJobs());
    // The session's own history list is there, and empty.
    EXPECT_NE(sql("SELECT COUNT(*) FROM List WHERE type = 2"), "0");
    testsupport::LogCapture log;
    tree->controller->prepareExit();
    EXPECT_EQ(sql("SELECT COUNT(*) FROM List WHERE type = 2"), "0");
    EXPECT_FALSE(log.contains("Failed to remove empty history lists on exit."));
    EXPECT_FALSE(tree->controller->deviceSearchThread().isRunning());
}

TEST_F(AddingTest, ImportingSelectedTracksOfAnotherLibraryMovesThemInAndReadsTheirTagsWhenSwitchedOn)
{
    const std::unique_ptr<Tree> tree = makeTree();
    const ulvo::refptr<Property> action = tree->map->findProperty("/Client/Librarian/ImportSelectedTracks");
    ASSERT_TRUE(action);
    const struct {
        std::vector<const char*> files;
        bool reimportOnMove;
    } cases[] = { { { "loose1.wav", "Set/a.wav" }, true }, { { "loose2.wav" }, false } };
    // Files known to another program's library only.
    for (const auto& use : cases)
        for (const char* file : use.files) {
            const std::string path = folder.file(file).toStdString();
            const std::shared_ptr<librarian::Database> mirror
                = tree->librarian->getOrCreateDatabaseForFilePath(path, librarian::ITunesDatabase);
            ASSERT_TRUE(mirror);
            librarian::Track record;
            record._path.setValue(path);
            record._filename.setValue(QFileInfo(QString::fromUtf8(file)).fileName().toStdString());
            ASSERT_EQ(tree->librarian->addTrackToDatabase(record, mirror), librarian::Ok);
        }
    // The tag reads started, each counted once.
    std::atomic<int> reimports { 0 };
    const QMetaObject::Connection counting
        = QObject::connect(tree->jobs.get(), &JobController::jobStarted, [&](ThreadWeaver::JobPointer job) {
              ThreadWeaver::JobInterface* inner = job.data();
              while (auto* decorator = dynamic_cast<ThreadWeaver::IdDecorator*>(inner))
                  inner = decorator->job();
              if (dynamic_cast<ReimportTrackMetadataJob*>(inner))
                  ++reimports;
          });
    for (const auto& use : cases) {
        const char* const name = use.files.front();
        tree->controller->setReimportMetaDataOnTrackMoved(use.reimportOnMove);
        reimports = 0;
        CollectionJobSettings shown = Tree::crate();
        shown.databaseType = librarian::ITunesDatabase;
        tree->show(shown);
        const auto inLibrary = [&] {
            QStringList counts;
            for (const char* file : use.files)
                counts << sql(QStringLiteral("SELECT COUNT(*) FROM Track WHERE filename = '%1'")
                                  .arg(QFileInfo(QString::fromUtf8(file)).fileName()));
            return counts.join(QLatin1Char(','));
        };
        const QString none = use.files.size() == 1 ? QStringLiteral("0") : QStringLiteral("0,0");
        const QString all = use.files.size() == 1 ? QStringLiteral("1") : QStringLiteral("1,1");
        ASSERT_EQ(inLibrary(), none) << name;
        // The files shown and selected together in the other library.
        int how = QItemSelectionModel::ClearAndSelect;
        std::size_t selected = 0;
        for (const char* file : use.files) {
            const QString path = folder.file(file);
            for (int row = 0; row < tree->model->rowCount(); ++row)
                if (tree->collection->getItemPath(row) == path) {
                    tree->collection->selectTracks(row, row, how);
                    how = QItemSelectionModel::Select;
                    ++selected;
                }
        }
        ASSERT_EQ(selected, use.files.size()) << name;
        QCoreApplication::processEvents();

        qobject_cast<TwoStateTranslator*>(action->translator().get())->toggle(true);
        EXPECT_EQ(ActionTriggerTranslator::stateFromState(action->state()), 0) << name;
        ASSERT_TRUE(tree->waitForJobs()) << name;
        EXPECT_EQ(inLibrary(), all) << name;
        // The moved tracks' tags are read (silently) only when switched on.
        const auto metadataRead = [&] {
            for (const char* file : use.files) {
                const std::shared_ptr<librarian::Track> track
                    = tree->librarian->findTrackByPath(folder.file(file).toStdString());
                if (!track || !track->_isMetadataRead.getValue())
                    return false;
            }
            return true;
        };
        if (use.reimportOnMove) {
            EXPECT_TRUE(testsupport::pumpUntil(metadataRead)) << name;
        }
        ASSERT_TRUE(tree->waitForJobs()) << name;
        // A move still waiting in the queue is delivered, and a job it starts ends.
        QCoreApplication::processEvents();
        ASSERT_TRUE(tree->waitForJobs()) << name;
        for (const char* file : use.files) {
            const std::shared_ptr<librarian::Track> track
                = tree->librarian->findTrackByPath(folder.file(file).toStdString());
            ASSERT_TRUE(track) << file;
            EXPECT_EQ(track->_isMetadataRead.getValue(), use.reimportOnMove) << file;
        }
        // The library tells of each move on its own; the moves main hears of
        // before the reads start share one job, so a worker slowed between
        // two moves makes two (every moved track is still read, as above).
        if (use.reimportOnMove) {
            EXPECT_GE(reimports.load(), 1) << name;
            EXPECT_LE(reimports.load(), static_cast<int>(use.files.size())) << name;
        } else {
            EXPECT_EQ(reimports.load(), 0) << name;
        }
        EXPECT_FALSE(tree->collection->isInserting()) << name;
    }
    QObject::disconnect(counting);
}

} // namespace

#include "adding_test.moc"
