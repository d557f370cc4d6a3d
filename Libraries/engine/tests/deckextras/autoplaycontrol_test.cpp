// Auto play over a real library in a temporary folder: where a search
// starts, wrap-around past missing files and drum sets, tracks moved in
// memory checked where they are now, the pending load, a rejected file
// replaced by one that plays, the progress indicator, empty lists, a list
// growing during the search, calls from another thread, and leaving while a
// search runs.
#include "engine/deck/autoplaycontrol.h"
#include "engine/deck/autoplaysearch.h"
#include "engine/deck/trackloadsource.h"
#include "engine/preferences/enginepreferences.h"

#include "library/librarycontrol/librariancollectioncontroller.h"
#include "library/librarycontrol/librariancontroller.h"

#include "librarian/facade/librarian.h"
#include "librarian/facade/trackcollection.h"
#include "librarian/perfdata/performancedata.h"
#include "librarian/tracks/track.h"

#include "state/redirectproperty.h"
#include "state/statemap.h"
#include "state/statenode.h"
#include "state/translators/actiontranslators.h"
#include "state/translators/integertranslator.h"
#include "state/translators/normalizedfloattranslator.h"
#include "state/translators/stringlisttranslator.h"
#include "state/translators/stringtranslator.h"
#include "state/translators/twostatetranslator.h"

#include "testsupport/bytesnamedfile.h"
#include "testsupport/pumpuntil.h"
#include "testsupport/sanitizerbuild.h"

#include "testsupport/tempfolder.h"
#include "testsupport/threadnames.h"

#include "ulvo/filefactory.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace
{

TEST(AutoPlaySearch, StartRows)
{
    struct Row {
        int current;
        std::size_t size;
        int start;
    };
    const Row rows[] = { { -1, 5, 0 }, { 2, 5, 2 }, { 5, 5, 4 }, { 99, 5, 4 }, { 0, 0, -1 }, { -1, 0, -1 } };
    for (const Row& r : rows)
        EXPECT_EQ(autoplay::startRow(r.current, r.size), r.start) << r.current << " of " << r.size;
}

// The control is the state node "AutoPlayControl" under the engine: one
// progress property per configured deck beneath it, observed by the node.
TEST(AutoPlayControl, IsTheStateNodeOfItsProgressUnderTheEngine)
{
    for (const int decks : { 2, 4, 0 }) {
        const ulvo::refptr<StateMap> map(new StateMap(new TranslatorFactory, nullptr, true));
        map->captureIdleThreadId();
        map->registerProperty(
            "/Configuration/NumberOfDecks", StringTranslator::createInitialState(std::to_string(decks), false), true);
        const ulvo::refptr<RefcountedStateNode> engine(new RefcountedStateNode(nullptr, "Engine", map.get(), false));
        ulvo::refptr<AutoPlayControl> autoPlay(
            new AutoPlayControl(engine.get(), map.get(), EnginePreferences(map.get()), nullptr));
        EXPECT_EQ(autoPlay->id(), "AutoPlayControl");
        EXPECT_EQ(autoPlay->parentNode(), engine.get());
        EXPECT_EQ(autoPlay->path(), "/Engine/AutoPlayControl");
        ASSERT_TRUE(autoPlay->childrenProperty());
        EXPECT_EQ(autoPlay->childrenProperty()->path(), "/Engine/AutoPlayControl/children");
        const std::vector<ulvo::refptr<Property>> observed = autoPlay->observedProperties();
        for (int deck = 1; deck <= 5; ++deck) {
            const std::string path = "/Engine/AutoPlayControl/AdvanceProgress" + std::to_string(deck);
            const ulvo::refptr<Property> progress = map->findProperty(path);
            const bool configured = deck <= decks;
            EXPECT_EQ(progress && progress->translator(), configured) << path;
            if (!configured || !progress)
                continue;
            EXPECT_EQ(std::count(observed.begin(), observed.end(), progress), 1) << path;
            auto* value = qobject_cast<NormalizedFloatTranslator*>(progress->translator().get());
            ASSERT_NE(value, nullptr) << path;
            EXPECT_FLOAT_EQ(autoPlay->advanceProgress(deck - 1), 0.0f) << path;
            // A change reaches the node, which leaves it as it is.
            value->setUnnormalized(1.0f);
            EXPECT_FLOAT_EQ(autoPlay->advanceProgress(deck - 1), 1.0f) << path;
            EXPECT_FALSE(autoPlay->isWaitingForFileLoad(deck - 1)) << path;
        }
        autoPlay.reset();
        EXPECT_TRUE(map->findProperty("/Engine/AutoPlayControl/AdvanceProgress1") || decks == 0)
            << "the properties stay in the map";
    }
}

class AutoPlayLibrary : public ::testing::Test
{
protected:
    AutoPlayLibrary()
    {
        QDir().mkpath(folder.file(QStringLiteral("Library")));
        EXPECT_TRUE(librarian->addDefaultDevice(folder.file(QStringLiteral("Library")).toStdString()));
        map->captureIdleThreadId();
        map->registerProperty("/Configuration/NumberOfDecks", StringTranslator::createInitialState("2", false), true);
        for (int d = 1; d <= 2; ++d) {
            const std::string deck = "/Engine/Deck" + std::to_string(d);
            map->registerProperty(deck + "/Track/TrackName", StringTranslator::createInitialState("", false), false);
            map->registerProperty(
                deck + "/Track/TrackLoadSource", IntegerTranslator::createInitialState(0, 0, 4), false);
            map->registerProperty(deck + "/Track/PlayPauseLEDState",
                TwoStateTranslator::createInitialState(false, false, "On", "Off", false), false);
            map->registerProperty(
                deck + "/Play", TwoStateTranslator::createInitialState(false, false, "Pause", "Play", false), false);
            map->registerProperty(deck + "/RejectedContentFlash",
                ActionTriggerTranslator::createInitialState(false, false, "Off", "On"), false);
        }
        autoPlay = ulvo::refptr<AutoPlayControl>(
            new AutoPlayControl(nullptr, map.get(), EnginePreferences(map.get()), nullptr));
    }

    // `count` tracks: files "t0.wav".. (numbered on from earlier calls)
    // written, then the given ones deleted; `drumSet` rows are named
    // ".drumset" and typed so. Rows count from this call's first track.
    std::vector<long long> addTracks(int count, std::vector<int> deleted = {}, std::vector<int> drumSets = {})
    {
        std::vector<long long> ids;
        const std::size_t first = paths.size();
        for (int i = 0; i < count; ++i) {
            const bool drums = std::find(drumSets.begin(), drumSets.end(), i) != drumSets.end();
            const QString name
                = QString("t%1%2").arg(first + static_cast<std::size_t>(i)).arg(drums ? ".drumset" : ".wav");
            const QString path = folder.file(name);
            QFile file(path);
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("RIFF");
            file.close();
            auto track = std::make_shared<librarian::Track>();
            track->_path.setValue(path.toStdString());
            track->_filename.setValue(name.toStdString());
            track->_trackType.setValue(drums ? 2 : 1);
            track->_isFileAvailable.setValue(true);
            EXPECT_EQ(librarian->addTrack(*track), librarian::Ok);
            ids.push_back(track->getUniversalId());
            paths.push_back(path);
        }
        for (int i : deleted)
            QFile::remove(paths[first + static_cast<std::size_t>(i)]);
        return ids;
    }
    std::shared_ptr<librarian::TrackCollection> collection(std::vector<long long> ids, bool complete = true)
    {
        auto made = librarian::TrackCollection::createTrackCollectionAndRegisterAtLibrarian(
            *librarian, librarian::TrackCollectionCrate, false);
        if (complete) {
            EXPECT_EQ(made->setData(std::move(ids), librarian::DatabaseInterruptor()), librarian::Ok);
        } else if (!ids.empty()) {
            EXPECT_EQ(made->appendTracksByUniversalId(ids, true, false), librarian::Ok);
        }
        return made;
    }
    template <class T> ulvo::refptr<T> translator(const std::string& path) const
    {
        const ulvo::refptr<Translator> t = map->getProperty(path)->translator();
        return ulvo::refptr<T>(qobject_cast<T*>(t.get()));
    }
    QString trackName(int deck = 1) const
    {
        return translator<StringTranslator>("/Engine/Deck" + std::to_string(deck) + "/Track/TrackName")->string();
    }
    void setTrackName(const QString& path, int deck = 1) const
    {
        translator<StringTranslator>("/Engine/Deck" + std::to_string(deck) + "/Track/TrackName")->setString(path);
    }
    bool playPressed(int deck = 1) const
    {
        return translator<TwoStateTranslator>("/Engine/Deck" + std::to_string(deck) + "/Play")->state();
    }
    // Waits for the worker's choice to reach the deck's track name.
    bool loads(const QString& path, int deck = 1) const
    {
        return testsupport::pumpUntil([&] { return trackName(deck) == path; });
    }
    bool progressBackToZero(int deck = 0) const
    {
        return testsupport::pumpUntil([&] { return autoPlay->advanceProgress(deck) == 0.0f; });
    }

    testsupport::TempFolder folder;
    std::shared_ptr<librarian::Librarian> librarian = std::make_shared<librarian::Librarian>(
        [](librarian::LoggingObject::Level, const std::string&, const std::string&) {},
        std::make_shared<ulvoFileFactory>(false), librarian::Librarian::createPlayedIndicator());
    ulvo::refptr<StateMap> map { new StateMap(new TranslatorFactory, nullptr, true) };
    ulvo::refptr<AutoPlayControl> autoPlay;
    std::vector<QString> paths;
};

TEST_F(AutoPlayLibrary, WrapsAroundPastMissingFilesAndDrumSets)
{
    // Rows 7 to 9 deleted, row 0 a drum set: forward from row 6 lands on row 1.
    const auto list = collection(addTracks(10, { 7, 8, 9 }, { 0 }));
    setTrackName(paths[6]);
    autoPlay->setCollection(list, 6);
    EXPECT_TRUE(autoPlay->advance(0, true, false));
    EXPECT_FALSE(autoPlay->advance(0, true, false)) << "the first search is under way";
    EXPECT_EQ(autoPlay->advanceProgress(0), 1.0f);
    ASSERT_TRUE(loads(paths[1]));
    EXPECT_EQ(translator<IntegerTranslator>("/Engine/Deck1/Track/TrackLoadSource")->getUnnormalized(),
        static_cast<int>(TrackLoadSource::AutoPlay));
    EXPECT_TRUE(autoPlay->isWaitingForFileLoad(0, paths[1]));
    EXPECT_EQ(autoPlay->advanceProgress(0), 1.0f);
    EXPECT_FALSE(autoPlay->advance(0, true, false)) << "a load is pending";
    // The selection moved elsewhere meanwhile: the finished load moves it back.
    autoPlay->setCollection(list, 4);

    autoPlay->fileLoaded(0, paths[2]);
    EXPECT_TRUE(autoPlay->isWaitingForFileLoad(0)) << "another path changes nothing";
    autoPlay->fileLoaded(0, paths[1]);
    EXPECT_FALSE(autoPlay->isWaitingForFileLoad(0));
    EXPECT_EQ(autoPlay->advanceProgress(0), 0.0f);
    EXPECT_FALSE(playPressed()) << "neither playing nor asked to play";
    EXPECT_EQ(autoPlay->currentIndex(), 1) << "the given list's selection follows the finished load";

    // Backward from the followed row 1: row 0 is a drum set, 9 to 7 are
    // gone, row 6 is next.
    EXPECT_TRUE(autoPlay->advance(0, false, true));
    ASSERT_TRUE(loads(paths[6]));
    autoPlay->fileLoaded(0, paths[6]);
    EXPECT_TRUE(playPressed()) << "asked to play";
}

TEST_F(AutoPlayLibrary, AFileMarkedUnavailableIsSkippedThoughItExists)
{
    std::vector<long long> ids = addTracks(3);
    const QString path = folder.file(QStringLiteral("unavailable.wav"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    librarian::Track unavailable;
    unavailable._path.setValue(path.toStdString());
    unavailable._filename.setValue("unavailable.wav");
    unavailable._trackType.setValue(1);
    unavailable._isFileAvailable.setValue(false);
    ASSERT_EQ(librarian->addTrack(unavailable), librarian::Ok);
    ids.insert(ids.begin() + 1, unavailable.getUniversalId());
    EXPECT_EQ(autoplay::incrementIndex(*collection(ids), 0, 1), 2) << "row 1 is not marked available";
}

TEST_F(AutoPlayLibrary, SearchesAcrossBatchesBothWays)
{
    // Rows 1 to 25 missing, so a walk crosses batches of rows; row 40 a
    // reference to a track, read as its record.
    std::vector<long long> ids = addTracks(40, [] {
        std::vector<int> rows;
        for (int row = 1; row <= 25; ++row)
            rows.push_back(row);
        return rows;
    }());
    const QString referencePath = folder.file(QStringLiteral("reference.wav"));
    QFile file(referencePath);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    librarian::Track reference;
    reference._path.setValue(referencePath.toStdString());
    reference._filename.setValue("reference.wav");
    reference._trackType.setValue(1);
    reference._isFileAvailable.setValue(true);
    reference._isExternalTrack.setValue(true);
    ASSERT_EQ(librarian->addTrack(reference), librarian::Ok);
    ids.push_back(reference.getUniversalId());
    const auto list = collection(ids);

    struct Walk {
        int start;
        int step;
        int found;
    };
    const Walk walks[] = {
        { 0, 1, 26 },
        { 10, 1, 26 },
        { 26, -1, 0 },
        { 20, -1, 0 },
        { 27, -1, 26 },
        { 39, 1, 40 },
        { 40, 1, 0 },
        { 0, -1, 40 },
        { 26, 1, 27 },
    };
    for (const Walk& w : walks)
        EXPECT_EQ(autoplay::incrementIndex(*list, w.start, w.step), w.found) << w.start << " by " << w.step;

    setTrackName(paths[0]);
    autoPlay->setCollection(list, 0);
    EXPECT_TRUE(autoPlay->advance(0, true, false));
    EXPECT_TRUE(loads(paths[26])) << "past the first batches of missing files";
    autoPlay->fileLoaded(0, paths[26]);
    setTrackName(paths[0]);
    autoPlay->setCollection(list, 0);
    EXPECT_TRUE(autoPlay->advance(0, false, false));
    EXPECT_TRUE(loads(referencePath)) << "backward, wrapping to the reference";
}

TEST_F(AutoPlayLibrary, ATrackMovedInMemoryIsCheckedAtItsNewPlace)
{
    // Rows 1 and 2 are missing at their stored places; row 2's track is
    // moved in memory to a file that exists, row 3's to one that does not,
    // neither saved.
    const std::vector<long long> ids = addTracks(5, { 1, 2 });
    const auto list = collection(ids);
    QDir().mkpath(folder.file(QStringLiteral("Moved")));
    const QString movedPath = folder.file(QStringLiteral("Moved/t2.wav"));
    QFile file(movedPath);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    std::shared_ptr<librarian::Track> found = librarian->getTrackByUniversalId(ids[2]);
    std::shared_ptr<librarian::Track> lost = librarian->getTrackByUniversalId(ids[3]);
    ASSERT_TRUE(found && lost);
    found->_path.setValue(movedPath.toStdString());
    lost->_path.setValue(folder.file(QStringLiteral("Moved/t3.wav")).toStdString());
    ASSERT_TRUE(QFile::exists(paths[3]));

    struct Walk {
        int start;
        int step;
        int found;
    };
    const Walk walks[] = { { 0, 1, 2 }, { 2, 1, 4 }, { 4, -1, 2 }, { 2, -1, 0 } };
    for (const Walk& w : walks)
        EXPECT_EQ(autoplay::incrementIndex(*list, w.start, w.step), w.found) << w.start << " by " << w.step;

    setTrackName(paths[0]);
    autoPlay->setCollection(list, 0);
    EXPECT_TRUE(autoPlay->advance(0, true, false));
    EXPECT_TRUE(loads(movedPath)) << "the deck gets the file where it is now";
    autoPlay->fileLoaded(0, movedPath);

    // Once nobody holds them, the stored places count again.
    found.reset();
    lost.reset();
    EXPECT_EQ(autoplay::incrementIndex(*list, 0, 1), 3);
}

TEST_F(AutoPlayLibrary, AStoppedSearchReadsNothingMore)
{
    const auto list = collection(addTracks(20, { 1, 2, 3 }));
    std::atomic<bool> stop { false };
    const autoplay::SearchGuard guard(*list, &stop);
    {
        const std::shared_ptr<const librarian::Librarian> held = guard.hold();
        EXPECT_EQ(held.get(), librarian.get());
        EXPECT_EQ(librarian.use_count(), 2) << "the librarian is kept for the batch";
    }
    EXPECT_EQ(autoplay::incrementIndex(*list, 0, 1, guard), 4);
    EXPECT_TRUE(autoplay::trackAt(*list, 4, guard));
    stop.store(true);
    EXPECT_FALSE(guard.hold());
    EXPECT_EQ(autoplay::incrementIndex(*list, 0, 1, guard), -1);
    EXPECT_FALSE(autoplay::trackAt(*list, 4, guard));
}

TEST_F(AutoPlayLibrary, TheSelectedTrackLoadsWhenNotInUseWhateverItIs)
{
    const auto list = collection(addTracks(4, { 2 }));
    autoPlay->setCollection(list, 2);
    EXPECT_TRUE(autoPlay->advance(0, true, false));
    EXPECT_TRUE(loads(paths[2])) << "the deck's refusal moves on";
}

TEST_F(AutoPlayLibrary, ARejectedFileIsReplacedAndPlays)
{
    const auto list = collection(addTracks(5));
    autoPlay->setCollection(list, 1);
    EXPECT_TRUE(autoPlay->advance(0, true, false));
    ASSERT_TRUE(loads(paths[1]));
    translator<ActionTriggerTranslator>("/Engine/Deck1/RejectedContentFlash")->toggle(true);
    EXPECT_FALSE(autoPlay->isWaitingForFileLoad(0, paths[1]));
    ASSERT_TRUE(loads(paths[2])) << "the rejected file counts as in use";
    autoPlay->fileLoaded(0, paths[2]);
    EXPECT_TRUE(playPressed());

    // Another deck selecting the rejected file moves on from it too.
    autoPlay->setCollection(list, 1);
    EXPECT_TRUE(autoPlay->advance(1, true, false));
    EXPECT_TRUE(loads(paths[2], 2)) << "row 1 was rejected on deck 1";
}

TEST_F(AutoPlayLibrary, RunsThatLoadNothingSetTheProgressBack)
{
    const auto one = collection(addTracks(1));
    setTrackName(paths[0]);
    autoPlay->setCollection(one, 0);
    EXPECT_TRUE(autoPlay->currentCollectionHasOneTrack());
    EXPECT_TRUE(autoPlay->advance(0, true, false));
    EXPECT_TRUE(progressBackToZero()) << "the only candidate is on the deck already";
    EXPECT_FALSE(autoPlay->isWaitingForFileLoad(0));

    autoPlay->setCollection(collection({}), -1);
    EXPECT_TRUE(autoPlay->advance(0, true, false)) << "an empty complete list starts a run";
    EXPECT_TRUE(progressBackToZero());
    EXPECT_EQ(trackName(), paths[0]);

    autoPlay->setCollection(collection({}, false), -1);
    EXPECT_FALSE(autoPlay->advance(0, true, false)) << "an empty list still loading starts nothing";

    autoPlay->setCollection(collection(addTracks(2)), 0);
    autoPlay->setCollection({}, 0);
    EXPECT_FALSE(autoPlay->advance(0, true, false)) << "a list taken back is walked no more";
    EXPECT_FALSE(autoPlay->isWaitingForFileLoad(0));
    EXPECT_EQ(autoPlay->currentIndex(), AutoPlayControl::kInvalidSelectionIndex);
}

// Rows of `count` tracks whose files were never written.
std::vector<long long> addMissingTracks(
    librarian::Librarian& librarian, const testsupport::TempFolder& folder, int count)
{
    std::vector<librarian::Librarian::TrackWithPerformanceData> added;
    for (int i = 0; i < count; ++i) {
        auto track = std::make_shared<librarian::Track>();
        const std::string name = "gone" + std::to_string(i) + ".wav";
        track->_path.setValue(folder.file(QString::fromStdString(name)).toStdString());
        track->_filename.setValue(name);
        track->_trackType.setValue(1);
        track->_isFileAvailable.setValue(true);
        added.emplace_back(std::move(track), std::make_shared<librarian::PerformanceData>());
    }
    EXPECT_EQ(
        librarian.addTracksWithPerformanceData(added, librarian::NormalDatabase, librarian::DatabaseInterruptor()),
        librarian::Ok);
    return librarian::Librarian::getUniversalIdsOfTracksWithPerformanceData(added);
}

TEST_F(AutoPlayLibrary, AQueuedSearchOverAListTakenBackReadsNoLibraryThatIsGone)
{
    // Deck 1's search over many missing files keeps the worker busy while
    // deck 2's search over another library waits behind it. Both lists are
    // made first: between the two advances nothing slow may run, or deck 1's
    // search could end and deck 2's start before its library goes.
    const auto longList = collection(addMissingTracks(*librarian, folder, 20000));
    setTrackName(folder.file(QStringLiteral("gone0.wav")));

    testsupport::TempFolder otherFolder;
    QDir().mkpath(otherFolder.file(QStringLiteral("Library")));
    auto other = std::make_shared<librarian::Librarian>(
        [](librarian::LoggingObject::Level, const std::string&, const std::string&) {},
        std::make_shared<ulvoFileFactory>(false), librarian::Librarian::createPlayedIndicator());
    ASSERT_TRUE(other->addDefaultDevice(otherFolder.file(QStringLiteral("Library")).toStdString()));
    const std::vector<long long> ids = addMissingTracks(*other, otherFolder, 3);
    auto otherList = librarian::TrackCollection::createTrackCollectionAndRegisterAtLibrarian(
        *other, librarian::TrackCollectionCrate, false);
    ASSERT_EQ(otherList->setData(std::vector<long long>(ids), librarian::DatabaseInterruptor()), librarian::Ok);

    autoPlay->setCollection(longList, 0);
    ASSERT_TRUE(autoPlay->advance(0, true, false));
    autoPlay->setCollection(otherList, 0);
    ASSERT_TRUE(autoPlay->advance(1, true, false));

    // The list is taken back and its library goes, as a render's end does.
    autoPlay->setCollection({}, 0);
    otherList.reset();
    const std::weak_ptr<librarian::Librarian> gone = other;
    other.reset();
    ASSERT_TRUE(gone.expired());
    EXPECT_TRUE(progressBackToZero(1)) << "the search ends without reading the library";
    EXPECT_TRUE(trackName(2).isEmpty());
    EXPECT_TRUE(progressBackToZero(0));
}

TEST_F(AutoPlayLibrary, ASearchOnAListTakenBackOrReplacedLeavesTheNewListAlone)
{
    const auto first = collection(addTracks(4));
    const auto second = collection(addTracks(4));

    // The choice arrives on the main thread only after the list was taken back.
    autoPlay->setCollection(first, 0);
    ASSERT_TRUE(autoPlay->advance(0, true, false));
    autoPlay->setCollection({}, 0);
    EXPECT_TRUE(progressBackToZero());
    EXPECT_TRUE(trackName().isEmpty()) << "a choice from a list taken back does not load";
    EXPECT_FALSE(autoPlay->isWaitingForFileLoad(0));

    // The same with another list given meanwhile: its row stays.
    autoPlay->setCollection(first, 0);
    ASSERT_TRUE(autoPlay->advance(0, true, false));
    autoPlay->setCollection(second, 2);
    EXPECT_TRUE(progressBackToZero());
    EXPECT_TRUE(trackName().isEmpty());
    EXPECT_EQ(autoPlay->currentIndex(), 2);

    // A load of the first list that ends once the second is given moves
    // nothing in the second.
    autoPlay->setCollection(first, 1);
    ASSERT_TRUE(autoPlay->advance(0, true, false));
    ASSERT_TRUE(loads(paths[1]));
    autoPlay->setCollection(second, 3);
    autoPlay->fileLoaded(0, paths[1]);
    EXPECT_FALSE(autoPlay->isWaitingForFileLoad(0));
    EXPECT_EQ(autoPlay->currentIndex(), 3);
    EXPECT_TRUE(autoPlay->advance(0, true, false));
    EXPECT_TRUE(loads(paths[7])) << "the next search starts from the second list's own row";
}

TEST_F(AutoPlayLibrary, AListGrowingDuringTheSearch)
{
    const std::vector<long long> ids = addTracks(40, { 1, 2, 3 });
    const auto list = collection({ ids[0], ids[1], ids[2], ids[3] }, false);
    setTrackName(paths[0]);
    autoPlay->setCollection(list, 0);
    std::thread grow([&] {
        for (std::size_t i = 4; i < ids.size(); ++i)
            (void)list->appendTracksByUniversalId({ ids[i] }, true, false);
    });
    EXPECT_TRUE(autoPlay->advance(0, true, false));
    grow.join();
    EXPECT_TRUE(
        testsupport::pumpUntil([&] { return trackName() != paths[0] || autoPlay->advanceProgress(0) == 0.0f; }));
    // A search that ran ahead of the growth found nothing; once grown, the
    // list's first track on from the selection loads.
    if (trackName() == paths[0]) {
        EXPECT_FALSE(autoPlay->isWaitingForFileLoad(0));
        autoPlay->setCollection(list, 0);
        EXPECT_TRUE(autoPlay->advance(0, true, false));
    }
    EXPECT_TRUE(loads(paths[4]));
}

TEST_F(AutoPlayLibrary, FileNamesThatAreNotTextAreLoadedAsTheirBytesOrSkipped)
{
    // Row 1's name holds a byte that is not UTF-8.
    const std::vector<long long> ids = addTracks(3, { 1 });
    const QByteArray raw = QFile::encodeName(folder.file(QStringLiteral("odd"))) + "\xff.wav";
    // Removed before the folder, which could not remove it.
    const testsupport::BytesNamedFile oddFile(raw);
    ASSERT_TRUE(oddFile.created());
    librarian::Track odd;
    odd._path.setValue(raw.toStdString());
    odd._filename.setValue("odd.wav");
    odd._trackType.setValue(1);
    odd._isFileAvailable.setValue(true);
    ASSERT_EQ(librarian->addTrack(odd), librarian::Ok);
    const auto list = collection({ ids[0], odd.getUniversalId(), ids[2] });
    setTrackName(paths[0]);
    autoPlay->setCollection(list, 0);
    EXPECT_TRUE(autoPlay->advance(0, true, false));
    ASSERT_TRUE(testsupport::pumpUntil([&] { return trackName() != paths[0]; }));
    const QString loaded = trackName();
    EXPECT_TRUE(QFile::encodeName(loaded) == raw || loaded == paths[2])
        << "a name that names other bytes is never handed to the deck: " << loaded.toStdString();
}

TEST_F(AutoPlayLibrary, AnAdvanceFromAnotherThreadIsPosted)
{
    const auto list = collection(addTracks(3));
    autoPlay->setCollection(list, 0);
    const int before = autoPlay->advanceRequests();
    bool started = false;
    std::thread caller([&] { started = autoPlay->advance(1, true, false); });
    caller.join();
    EXPECT_TRUE(started);
    EXPECT_TRUE(loads(paths[0], 2));
    EXPECT_EQ(autoPlay->advanceRequests(), before + 1) << "counted once, not again where it runs";
}

TEST(AutoPlayBrowserList, WhichListIsWalked)
{
    using List = AutoPlayControl::BrowserList;
    struct Case {
        bool embedded;
        bool padDeckDesktop;
        const char* collection;
        const char* focus;
        List list;
    };
    const Case cases[] = {
        { true, false, "Hotlist", "", List::Preparelist },
        { true, false, "Crates", "Prepare", List::Collection },
        { false, true, "Crates", "Prepare", List::Preparelist },
        { false, true, "Hotlist", "Tracklist", List::Collection },
        { false, false, "Hotlist", "Prepare", List::Collection },
    };
    for (const Case& c : cases)
        EXPECT_EQ(AutoPlayControl::chooseBrowserList(c.embedded, c.padDeckDesktop, c.collection, c.focus), c.list)
            << c.embedded << c.padDeckDesktop << " " << c.collection << " " << c.focus;
}

// Warnings of Qt's meta-object calls ("No such method ...") while alive.
class MetaCallWarnings
{
public:
    MetaCallWarnings()
    {
        s_seen = &m_seen;
        m_previous = qInstallMessageHandler(&MetaCallWarnings::handle);
    }
    ~MetaCallWarnings()
    {
        qInstallMessageHandler(m_previous);
        s_seen = nullptr;
    }
    MetaCallWarnings(const MetaCallWarnings&) = delete;
    MetaCallWarnings& operator=(const MetaCallWarnings&) = delete;
    QStringList seen() const
    {
        const std::lock_guard<std::mutex> lock(s_mutex);
        return m_seen;
    }

private:
    static void handle(QtMsgType, const QMessageLogContext&, const QString& message)
    {
        const std::lock_guard<std::mutex> lock(s_mutex);
        if (s_seen && message.contains(QLatin1String("QMetaObject::invokeMethod")))
            s_seen->append(message);
    }
    static inline std::mutex s_mutex;
    static inline QStringList* s_seen = nullptr;
    QStringList m_seen;
    QtMessageHandler m_previous = nullptr;
};

// Auto play walking the lists of real browser controllers under
// "/Client/Librarian": the track list and the prepare list.
class AutoPlayBrowser : public AutoPlayLibrary
{
protected:
    explicit AutoPlayBrowser(bool embedded = false)
    {
        if (embedded)
            map->registerProperty("/Configuration/Player", StringTranslator::createInitialState("true", false), true);
        map->registerProperty("/Client/Librarian/Collections",
            StringListTranslator::createInitialState(0, 0, QStringList { "Crates", "Hotlist" }, 0, false), true);
        trackList = makeList("Collection");
        prepareList = makeList("Preparelist");
        browser->setCollectionControllers(trackList.get(), prepareList.get());
        autoPlay = ulvo::refptr<AutoPlayControl>(
            new AutoPlayControl(nullptr, map.get(), EnginePreferences(map.get()), browser.get()));
    }
    ~AutoPlayBrowser() override { autoPlay.reset(); }

    ulvo::refptr<LibrarianCollectionController> makeList(const char* name)
    {
        return ulvo::refptr<LibrarianCollectionController>(new LibrarianCollectionController(
            libraryNode.get(), name, map.get(), std::string(), nullptr, nullptr, librarian, browser.get(), {}));
    }
    void showCollection(const char* name) const
    {
        translator<StringListTranslator>("/Client/Librarian/Collections")->setString(name);
    }

    ulvo::refptr<StateNode> client { new RefcountedStateNode(nullptr, "Client", map.get(), false) };
    ulvo::refptr<StateNode> libraryNode { new RefcountedStateNode(client.get(), "Librarian", map.get(), true) };
    ulvo::refptr<LibrarianController> browser { new LibrarianController(librarian) };
    ulvo::refptr<LibrarianCollectionController> trackList;
    ulvo::refptr<LibrarianCollectionController> prepareList;
};

TEST_F(AutoPlayBrowser, TheSelectionMovesWithAnAdvanceAndWithTheLoad)
{
    const MetaCallWarnings warnings;
    trackList->setCollection(collection(addTracks(5)));
    trackList->setCurrentIndex(1);
    setTrackName(paths[1]);
    EXPECT_TRUE(autoPlay->advance(0, true, false));
    ASSERT_TRUE(loads(paths[2]));
    EXPECT_EQ(trackList->getCurrentIndex(), 2) << "the selection moves to the row that loads";

    // The user looks elsewhere meanwhile; the finished load selects its row again.
    trackList->setCurrentIndex(4);
    autoPlay->fileLoaded(0, paths[2]);
    EXPECT_EQ(trackList->getCurrentIndex(), 2);
    EXPECT_EQ(translator<IntegerTranslator>("/Client/Librarian/Collection/CurrentIndex")->getUnnormalized(), 2);
    EXPECT_TRUE(warnings.seen().isEmpty()) << warnings.seen().join('\n').toStdString();
}

TEST_F(AutoPlayBrowser, FollowsTheBrowserIndexOfTheWalkedList)
{
    trackList->setCollection(collection(addTracks(5)));
    EXPECT_FALSE(autoPlay->currentCollectionHasOneTrack()) << "five tracks, read from the track list";
    const auto browserIndex = translator<IntegerTranslator>("/Client/Librarian/Collection/CurrentIndex");
    ASSERT_TRUE(browserIndex);
    browserIndex->setUnnormalized(3);
    EXPECT_EQ(autoPlay->currentIndex(), 3) << "the browser's row is where the next search starts";

    // The index of another list than the walked one is not followed.
    trackList->setCurrentIndex(0);
    EXPECT_EQ(autoPlay->currentIndex(), 0);
    map->getRedirectProperty("/Client/Librarian/Collection/CurrentIndex")
        ->setupRedirectedProperty("/Client/Librarian/Preparelist/CurrentItemIndex");
    prepareList->setCollection(collection(addTracks(3)));
    prepareList->setCurrentIndex(2);
    EXPECT_EQ(autoPlay->currentIndex(), 0);
}

class AutoPlayHotlist : public AutoPlayBrowser
{
protected:
    AutoPlayHotlist()
        : AutoPlayBrowser(true)
    {
    }
};

TEST_F(AutoPlayHotlist, APlayerWalksThePrepareListWhileTheHotlistIsShown)
{
    trackList->setCollection(collection(addTracks(3)));
    trackList->setCurrentIndex(0);
    const std::vector<QString> tracks = paths;
    prepareList->setCollection(collection(addTracks(3)));
    prepareList->setCurrentIndex(0);
    const std::vector<QString> prepared(paths.begin() + 3, paths.end());

    showCollection("Hotlist");
    setTrackName(prepared[0]);
    EXPECT_TRUE(autoPlay->advance(0, true, false));
    ASSERT_TRUE(loads(prepared[1]));
    EXPECT_EQ(prepareList->getCurrentIndex(), 1);
    EXPECT_EQ(trackList->getCurrentIndex(), 0) << "the track list stays where it was";
    autoPlay->fileLoaded(0, prepared[1]);

    showCollection("Crates");
    setTrackName(tracks[0], 2);
    EXPECT_TRUE(autoPlay->advance(1, true, false));
    ASSERT_TRUE(loads(tracks[1], 2));
    EXPECT_EQ(trackList->getCurrentIndex(), 1);
}

TEST_F(AutoPlayHotlist, TheLoadSelectsItsRowInTheListItWasFoundIn)
{
    trackList->setCollection(collection(addTracks(3)));
    trackList->setCurrentIndex(0);
    const std::vector<QString> tracks = paths;
    prepareList->setCollection(collection(addTracks(3)));
    prepareList->setCurrentIndex(0);

    showCollection("Crates");
    setTrackName(tracks[0]);
    EXPECT_TRUE(autoPlay->advance(0, true, false));
    // Another list is walked before the result arrives.
    showCollection("Hotlist");
    EXPECT_FALSE(autoPlay->currentCollectionHasOneTrack());
    ASSERT_TRUE(loads(tracks[1]));
    EXPECT_EQ(trackList->getCurrentIndex(), 1);
    EXPECT_EQ(prepareList->getCurrentIndex(), 0) << "the prepare list was not walked";

    trackList->setCurrentIndex(2);
    autoPlay->fileLoaded(0, tracks[1]);
    EXPECT_EQ(trackList->getCurrentIndex(), 1);
    EXPECT_EQ(prepareList->getCurrentIndex(), 0);
}

TEST_F(AutoPlayLibrary, LeavingDuringASearchEndsTheWorkerPromptly)
{
    const auto list = collection(addTracks(200, {}, {}));
    for (const QString& path : paths)
        QFile::remove(path);
    setTrackName(paths[0]);
    autoPlay->setCollection(list, 0);
    EXPECT_TRUE(autoPlay->advance(0, true, false));
    const auto before = std::chrono::steady_clock::now();
    autoPlay.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(2));
    // A joined thread can still be listed for a moment: the join returns
    // when the kernel lets go of the thread's stack, a little before the
    // thread leaves the process's list. A worker left running stays listed.
    const auto workerListed = [] { return testsupport::threadsNamed("AutoPlay") > 0; };
    const auto joined = std::chrono::steady_clock::now();
    while (workerListed() && std::chrono::steady_clock::now() - joined < std::chrono::seconds(1))
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_FALSE(workerListed()) << "the worker was joined";
}

constexpr char kQuitChildVariable[] = "ULVO_AUTOPLAY_QUIT_CHILD";

// Quitting the program while a search runs over a long list of missing
// files: from the moment the search runs, the process is gone within 2 s.
TEST(AutoPlayQuit, QuittingDuringASearchExitsWithinTwoSeconds)
{
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(kQuitChildVariable, "1");
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(), { "--gtest_filter=AutoPlayLibrary.QuitsDuringASearch" });
    // The child adds its tracks first: many times slower under a sanitizer.
    const int limitMs = static_cast<int>(testsupport::sanitizerAware(std::chrono::milliseconds(60000)).count());
    ASSERT_TRUE(child.waitForStarted(limitMs));
    QByteArray output;
    while (!output.contains("searching\n") && child.state() == QProcess::Running) {
        if (child.waitForReadyRead(limitMs))
            output += child.readAllStandardOutput();
        else
            break;
    }
    ASSERT_TRUE(output.contains("searching\n")) << output.toStdString();
    const auto searching = std::chrono::steady_clock::now();
    ASSERT_TRUE(child.waitForFinished(limitMs));
    EXPECT_LT(std::chrono::steady_clock::now() - searching, testsupport::sanitizerAware(std::chrono::seconds(2)));
    output += child.readAll();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output.toStdString();
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
}

// Run by QuittingDuringASearchExitsWithinTwoSeconds: starts a long search and
// leaves the test, which tears the control and the library down, as a quit does.
TEST_F(AutoPlayLibrary, QuitsDuringASearch)
{
    if (qEnvironmentVariableIsEmpty(kQuitChildVariable))
        GTEST_SKIP() << "runs only when started by QuittingDuringASearchExitsWithinTwoSeconds";
    const auto list = collection(addMissingTracks(*librarian, folder, 50000));
    ASSERT_FALSE(HasFailure()) << "the tracks are added";
    setTrackName(folder.file(QStringLiteral("gone0.wav")));
    autoPlay->setCollection(list, 0);
    ASSERT_TRUE(autoPlay->advance(0, true, false));
    std::fputs("searching\n", stdout);
    std::fflush(stdout);
}

} // namespace
