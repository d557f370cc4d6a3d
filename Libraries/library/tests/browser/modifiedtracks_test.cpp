// The librarian controller's track change observer with a real librarian,
// the full browser node and folder-backed drives: deck names follow edits,
// each drive knows its modified copies, and local performance-data changes
// are announced to the peers.

#include "library/libraryaccess/asynchronouslibrarianrunner.h"
#include "library/libraryaccess/trackoperationbodies.h"
#include "library/librarycontrol/devicemodel.h"
#include "library/librarycontrol/devicescontroller.h"
#include "library/librarycontrol/librariancontroller.h"
#include "library/librarycontrol/librariancontrollertrackchangeobserver.h"
#include "library/preferences/librarypreferences.h"

#include "devices/ulvodevicehotplugger.h"

#include "librarian/database.h"
#include "librarian/databaseconnectioninterface.h"
#include "librarian/facade/device.h"
#include "librarian/facade/librarian.h"
#include "librarian/tracks/track.h"

#include "network/player/broadcastcontroller.h"

#include "broadcast/broadcastlink.h"

#include "state/statemap.h"
#include "state/translators/integertranslator.h"
#include "state/translators/stringtranslator.h"
#include "state/translators/twostatetranslator.h"

#include "testsupport/pumpuntil.h"
#include "testsupport/sqlitecli.h"
#include "testsupport/tempfolder.h"

#include "ulvo/filefactory.h"
#include "ulvo/key.h"
#include "ulvo/pathutils.h"
#include "ulvo/wallclocktimeservice.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QThread>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string_view>
#include <tuple>
#include <thread>

namespace
{

std::shared_ptr<librarian::Librarian> newLibrarian()
{
    return std::make_shared<librarian::Librarian>(
        [](librarian::LoggingObject::Level, const std::string&, const std::string&) {},
        std::make_shared<ulvoFileFactory>(false), librarian::Librarian::createPlayedIndicator());
}

const char* const kDeckTexts[] = { "TrackName", "SongName", "ArtistName", "Genre", "OriginalKey" };

class ModifiedTracksTest : public ::testing::Test
{
protected:
    ModifiedTracksTest()
    {
        ulvoUtils::path::setAdditionalDeviceRoots({ roots.path() });
        map->captureIdleThreadId();
        map->registerProperty("/Configuration/NumberOfDecks", StringTranslator::createInitialState("2", false), true);
        preferences = std::make_shared<const LibraryPreferences>(map.get());
        preferences->property(LibraryPreference::Zvx7000Compatibility)
            ->replace(TwoStateTranslator::createInitialState(false, false, "No", "Yes", false), true);
        // The decks' displays, as the track decks make them.
        for (int deck = 1; deck <= 2; ++deck) {
            for (const char* name : kDeckTexts)
                map->registerProperty(deckPath(deck, name), StringTranslator::createInitialState("", false), true);
            map->registerProperty(deckPath(deck, "Rating"), IntegerTranslator::createInitialState(0, 0, 100), true);
        }
        client = ulvo::refptr<RefcountedStateNode>(new RefcountedStateNode(nullptr, "Client", map.get(), false));
        QDir().mkpath(files.file(QStringLiteral("Library")));
        LibrarianControllerSetup setup;
        setup.timer = &timer;
        setup.librarian = librarian;
        setup.defaultDevicePath = files.file(QStringLiteral("Library")).toStdString();
        setup.preferences = preferences;
        controller = ulvo::refptr<LibrarianController>(new LibrarianController(client.get(), map.get(), setup));
        controller->setHotPlugger(plugger);
        plugger->addObserver(controller.get());
        observer = controller->trackChangeObserver();
    }
    ~ModifiedTracksTest() override
    {
        (void)AsynchronousLibrarianRunner::getSavePool()->waitForDone(60000);
        plugger->removeObserver(controller.get());
        controller->prepareExit();
        controller = {};
        ulvoUtils::path::setAdditionalDeviceRoots({});
    }

    static std::string deckPath(int deck, const char* name)
    {
        return "/Engine/Deck" + std::to_string(deck) + "/Track/" + name;
    }
    ulvo::refptr<Property> deckProperty(int deck, const char* name) const
    {
        return map->findProperty(deckPath(deck, name));
    }
    StringTranslator* deckText(int deck, const char* name) const
    {
        return qobject_cast<StringTranslator*>(deckProperty(deck, name)->translator().get());
    }

    std::shared_ptr<librarian::Track> addTrack(const std::shared_ptr<librarian::Database>& database,
        const QString& folder, const std::function<void(librarian::Track&)>& fill = {})
    {
        librarian::Track track;
        const std::string name = "t" + std::to_string(++m_tracks) + ".mp3";
        track._path.setValue((folder + "/" + QString::fromStdString(name)).toStdString());
        track._filename.setValue(name);
        track._title.setValue("Title " + name);
        track._artist.setValue("Artist");
        track._genre.setValue("House");
        if (fill)
            fill(track);
        EXPECT_EQ(librarian->addTrackToDatabase(track, database), librarian::Ok);
        return librarian->getTrackByUniversalId(track.getUniversalId());
    }
    std::shared_ptr<librarian::Database> computerLibrary() const
    {
        const std::shared_ptr<librarian::Device> main = librarian->getDefaultDevice();
        return main ? main->getDatabase(librarian::NormalDatabase) : nullptr;
    }

    // A drive holding a library, mounted and found by the device search.
    std::shared_ptr<librarian::Device> mountDriveWithLibrary(const QString& name)
    {
        const QString path = roots.path() + "/" + name;
        QDir().mkpath(path);
        {
            const std::shared_ptr<librarian::Librarian> writer = newLibrarian();
            const std::shared_ptr<librarian::Device> made = writer->findOrCreateDeviceForPath(path.toStdString(), true);
            EXPECT_TRUE(made);
            if (made)
                made->closeAllDatabases();
        }
        EXPECT_TRUE(plugger->addFolderDrive(path));
        EXPECT_TRUE(testsupport::pumpUntil([&] { return controller->getDeviceList().contains(path); }));
        // Its library is opened as the devices view's upgrade job opens it.
        const std::shared_ptr<librarian::Device> found = librarian->getDeviceByPath(path.toStdString());
        if (found)
            librarian->createDatabasesIfNotSet(found, false);
        return found;
    }
    // Marks the drive's track as copied from `source` (of a library whose
    // metadata uuid is `sourceUuid`), as packing does.
    static void markCopied(const std::shared_ptr<librarian::Device>& drive, const librarian::Track& copy,
        const std::string& sourceUuid, long long sourceId)
    {
        const QString file = QString::fromStdString(drive->getPath()) + "/Korvel Library/m.db";
        testsupport::sqliteWaiting(file,
            QStringLiteral("INSERT INTO CopiedTrack (trackId, uuidOfSourceDatabase, idOfTrackInSourceDatabase) "
                           "VALUES (%1, '%2', %3);")
                .arg(copy._id.getValue())
                .arg(QString::fromStdString(sourceUuid))
                .arg(sourceId));
        EXPECT_EQ(testsupport::sqliteWaiting(file,
                      QStringLiteral("SELECT count(*) FROM CopiedTrack WHERE trackId = %1;").arg(copy._id.getValue())),
            "1");
    }
    bool hasModifiedTracks(const std::shared_ptr<librarian::Device>& drive) const
    {
        const DevicesController* devices = controller->devicesControllerPtr();
        const QModelIndex index = devices->getDeviceModelIndexByPath(QString::fromStdString(drive->getPath()));
        EXPECT_TRUE(index.isValid());
        return devices->deviceModel()->data(index, DeviceModel::HasModifiedTracksRole).toBool();
    }
    static void setFlags(librarian::Track& track, bool metaData, bool performanceData)
    {
        track._hasMetaDataOfPackedTrackChanged.setValue(metaData);
        track._hasPerformanceDataOfPackedTrackChanged.setValue(performanceData);
        EXPECT_EQ(track.update(true), librarian::Ok);
    }

    testsupport::TempFolder roots;
    testsupport::TempFolder files;
    ulvo::WallClockTimeService timer;
    ulvo::refptr<StateMap> map { new StateMap(new TranslatorFactory, nullptr, true) };
    std::shared_ptr<const LibraryPreferences> preferences;
    ulvo::refptr<RefcountedStateNode> client;
    std::shared_ptr<librarian::Librarian> librarian = newLibrarian();
    std::shared_ptr<ulvoDeviceHotPlugger> plugger = std::make_shared<ulvoDeviceHotPlugger>([] {
        ulvoDeviceHotPlugger::Options options;
        options.watchSystem = false;
        return options;
    }());
    ulvo::refptr<LibrarianController> controller;
    std::shared_ptr<LibrarianControllerTrackChangeObserver> observer;
    int m_tracks = 0;
};

// A renamed title of deck 2's track reaches deck 2's SongName and nothing
// else; without the librarian's key display function the key shows no text.
TEST_F(ModifiedTracksTest, AnEditOfADecksTrackWritesOnlyWhatDiffers)
{
    ASSERT_TRUE(observer);
    const std::shared_ptr<librarian::Track> track = addTrack(computerLibrary(), files.file("Library"), [](auto& t) {
        t._rating.setValue(60);
        t._key.setValue(3);
    });
    ASSERT_TRUE(track);
    const QString path = QString::fromStdString(track->getAbsoluteFilePath());
    deckText(2, "TrackName")->setString(path);
    deckText(2, "SongName")->setString(QString::fromStdString(track->_title.getValue()));
    deckText(2, "ArtistName")->setString(QStringLiteral("Artist"));
    deckText(2, "Genre")->setString(QStringLiteral("House"));
    const std::function<int()> keyMode = librarian->getFunctionToGetKeyDisplayMode();
    ASSERT_TRUE(keyMode);
    deckText(2, "OriginalKey")->setString(Key::getTextualRepresentation(3, Key::Format(keyMode()), Key::Alphabetical));
    qobject_cast<IntegerTranslator*>(deckProperty(2, "Rating")->translator().get())->setUnnormalized(60);
    std::vector<std::unique_ptr<QSignalSpy>> writes;
    for (int deck = 1; deck <= 2; ++deck)
        for (const char* name : kDeckTexts)
            writes.push_back(std::make_unique<QSignalSpy>(deckText(deck, name), &StringTranslator::stringChanged));

    track->_title.setValue("Renamed");
    ASSERT_EQ(track->update(true), librarian::Ok);
    EXPECT_EQ(deckText(2, "SongName")->string(), QStringLiteral("Renamed"));
    EXPECT_EQ(deckText(1, "SongName")->string(), QString());
    for (std::size_t i = 0; i < writes.size(); ++i)
        EXPECT_EQ(writes[i]->count(), i == std::size(kDeckTexts) + 1 ? 1 : 0) << i;

    // The key is shown in the notation of the moment, none without it.
    librarian->setFunctionToGetKeyDisplayMode([] { return int(Key::Camelot); });
    observer->notifyTrackChanged(track->getUniversalId(), false);
    EXPECT_EQ(deckText(2, "OriginalKey")->string(), Key::getTextualRepresentation(3, Key::Camelot, Key::Alphabetical));
    EXPECT_FALSE(deckText(2, "OriginalKey")->string().isEmpty());
    librarian->setFunctionToGetKeyDisplayMode({});
    observer->notifyTrackChanged(track->getUniversalId(), false);
    EXPECT_EQ(deckText(2, "OriginalKey")->string(), QString());
    librarian->setFunctionToGetKeyDisplayMode(keyMode);
}

// A load checks the deck's file on the copy of the track it read then; a
// check that ends after an edit stores the file's mark alone: the deck and
// the library keep the edit.
TEST_F(ModifiedTracksTest, AFileCheckOfAnOlderCopyLeavesAnEditOnTheDeck)
{
    ASSERT_TRUE(observer);
    const std::shared_ptr<librarian::Track> track = addTrack(computerLibrary(), files.file("Library"));
    ASSERT_TRUE(track);
    const std::string path = track->getAbsoluteFilePath();
    const std::shared_ptr<librarian::Track> loaded = librarian->findTrackByPath(path);
    ASSERT_TRUE(loaded);
    ASSERT_NE(loaded, track);
    ASSERT_TRUE(loaded->_isFileAvailable.getValue());
    deckText(2, "TrackName")->setString(QString::fromStdString(path));
    deckText(2, "SongName")->setString(QString::fromStdString(track->_title.getValue()));
    // The window's own check of the load ends first.
    ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(60000));
    track->_title.setValue("Renamed");
    ASSERT_EQ(track->update(true), librarian::Ok);
    ASSERT_EQ(deckText(2, "SongName")->string(), QStringLiteral("Renamed"));
    QSignalSpy songName(deckText(2, "SongName"), &StringTranslator::stringChanged);

    // The file is not there: the older copy's mark changes and is stored.
    ASSERT_EQ(ulvoLibraryAccess::_checkTrackIsAvailable(loaded), loaded);
    EXPECT_FALSE(loaded->_isFileAvailable.getValue());
    EXPECT_EQ(deckText(2, "SongName")->string(), QStringLiteral("Renamed"));
    EXPECT_EQ(songName.count(), 0);
    for (const std::shared_ptr<librarian::Track>& now :
        { librarian->getTrackByUniversalId(track->getUniversalId()), librarian->findTrackByPath(path) }) {
        ASSERT_TRUE(now);
        EXPECT_EQ(now->_title.getValue(), "Renamed");
        EXPECT_FALSE(now->_isFileAvailable.getValue());
    }
}

// A copy with a changed flag is a modified track of its drive while its
// source library is loaded; clearing both flags takes it out. A copy of an
// unknown library never enters; removed tracks leave every set.
TEST_F(ModifiedTracksTest, EachDriveKnowsItsChangedCopies)
{
    ASSERT_TRUE(observer);
    const std::shared_ptr<librarian::Database> computer = computerLibrary();
    ASSERT_TRUE(computer);
    const std::shared_ptr<librarian::Track> source = addTrack(computer, files.file("Library"));
    const std::shared_ptr<librarian::Device> usb = mountDriveWithLibrary(QStringLiteral("USB"));
    ASSERT_TRUE(usb);
    const std::shared_ptr<librarian::Database> onDrive = usb->getDatabase(librarian::NormalDatabase);
    ASSERT_TRUE(onDrive);
    const QString music = QString::fromStdString(usb->getPath()) + "/Music";
    const std::shared_ptr<librarian::Track> copy = addTrack(onDrive, music);
    const std::shared_ptr<librarian::Track> stranger = addTrack(onDrive, music);
    const std::shared_ptr<librarian::Track> plain = addTrack(onDrive, music);
    ASSERT_TRUE(copy && stranger && plain);
    const std::string computerUuid = computer->getDatabaseConnectionMetaData()->getUuid();
    markCopied(usb, *copy, computerUuid, source->_id.getValue());
    markCopied(usb, *stranger, "0f0f0f0f-0000-4000-8000-000000000000", source->_id.getValue());

    setFlags(*copy, false, true);
    EXPECT_EQ(observer->modifiedTracksForDevice(usb), std::set<long long> { copy->getUniversalId() });
    EXPECT_TRUE(hasModifiedTracks(usb));
    for (const auto& other : { stranger, plain })
        setFlags(*other, true, true);
    EXPECT_EQ(observer->modifiedTracksForDevice(usb), std::set<long long> { copy->getUniversalId() });
    setFlags(*copy, false, false);
    EXPECT_TRUE(observer->modifiedTracksForDevice(usb).empty());
    EXPECT_FALSE(hasModifiedTracks(usb));

    // From a job thread the device list is changed on the main thread.
    std::thread([&] { setFlags(*copy, true, false); }).join();
    EXPECT_EQ(observer->modifiedTracksForDevice(usb).size(), 1u);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return hasModifiedTracks(usb); }));

    // A check's result replaces the set; removed tracks leave every set.
    const std::shared_ptr<librarian::Device> main = librarian->getDefaultDevice();
    observer->setModifiedTracksOfDevice(main, { copy->getUniversalId(), 77 });
    EXPECT_TRUE(observer->modifiedTracksForDevice(nullptr).empty());
    ASSERT_TRUE(librarian->removeTrack(copy->getUniversalId()));
    EXPECT_TRUE(observer->modifiedTracksForDevice(usb).empty());
    EXPECT_EQ(observer->modifiedTracksForDevice(main), std::set<long long> { 77 });
    EXPECT_FALSE(hasModifiedTracks(usb));
    observer->setModifiedTracksOfDevice(usb, { 5 });
    EXPECT_TRUE(hasModifiedTracks(usb));
    observer->setModifiedTracksOfDevice(usb, {});
    EXPECT_FALSE(hasModifiedTracks(usb));
}

// Changes notified from 8 threads at once while the main thread reads and
// replaces the drive's set: the set ends as the last change left it and the
// device list follows on the main thread.
TEST_F(ModifiedTracksTest, ChangesFromManyThreadsMeetOneMap)
{
    ASSERT_TRUE(observer);
    const std::shared_ptr<librarian::Database> computer = computerLibrary();
    const std::shared_ptr<librarian::Track> source = addTrack(computer, files.file("Library"));
    const std::shared_ptr<librarian::Device> usb = mountDriveWithLibrary(QStringLiteral("USB"));
    ASSERT_TRUE(usb);
    const std::shared_ptr<librarian::Database> onDrive = usb->getDatabase(librarian::NormalDatabase);
    ASSERT_TRUE(onDrive);
    const std::shared_ptr<librarian::Track> copy = addTrack(onDrive, QString::fromStdString(usb->getPath()));
    ASSERT_TRUE(copy);
    markCopied(usb, *copy, computer->getDatabaseConnectionMetaData()->getUuid(), source->_id.getValue());
    librarian::Track changed(*copy);
    changed._hasMetaDataOfPackedTrackChanged.setValue(true);
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&] {
            for (int n = 0; n < 50; ++n)
                observer->notifyTrackChanged(changed, false);
        });
    for (int n = 0; n < 50; ++n) {
        (void)observer->modifiedTracksForDevice(usb);
        observer->setModifiedTracksOfDevice(usb, { copy->getUniversalId() });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(observer->modifiedTracksForDevice(usb), std::set<long long> { copy->getUniversalId() });
    ASSERT_TRUE(testsupport::pumpUntil([&] { return hasModifiedTracks(usb); }));
}

// Decks made after the controller are found by the edits themselves (the
// notification of a track, as real edits send it).
TEST_F(ModifiedTracksTest, DecksMadeAfterTheObserverAreFoundByEdits)
{
    const std::shared_ptr<librarian::Track> track = addTrack(computerLibrary(), files.file("Library"));
    ASSERT_TRUE(track);
    const ulvo::refptr<StateMap> later { new StateMap(new TranslatorFactory, nullptr, true) };
    later->captureIdleThreadId();
    LibrarianControllerTrackChangeObserver lateObserver(
        librarian, ulvo::weakptr<LibrarianController>(controller.get()), later.get(), 2);
    for (const char* name : kDeckTexts)
        later->registerProperty(deckPath(2, name), StringTranslator::createInitialState("", false), true);
    later->registerProperty(deckPath(2, "Rating"), IntegerTranslator::createInitialState(0, 0, 100), true);
    const auto text = [&](const char* name) {
        return qobject_cast<StringTranslator*>(later->findProperty(deckPath(2, name))->translator().get());
    };
    text("TrackName")->setString(QString::fromStdString(track->getAbsoluteFilePath()));
    lateObserver.notifyTrackChanged(*track, false);
    EXPECT_EQ(text("SongName")->string(), QString::fromStdString(track->_title.getValue()));
    EXPECT_EQ(text("ArtistName")->string(), QStringLiteral("Artist"));
}

// A deck that loads a track after edits found it on no deck is updated by
// the next edit, a deck that loads another track is left alone, and a
// sampler made later shows the set file's title and artist.
TEST_F(ModifiedTracksTest, DecksThatLoadTheTrackLaterAreUpdated)
{
    ASSERT_TRUE(observer);
    const std::shared_ptr<librarian::Track> track = addTrack(computerLibrary(), files.file("Library"));
    ASSERT_TRUE(track);
    const QString path = QString::fromStdString(track->getAbsoluteFilePath());
    const QString title = QString::fromStdString(track->_title.getValue());
    observer->notifyTrackChanged(*track, false);
    for (int deck = 1; deck <= 2; ++deck)
        EXPECT_EQ(deckText(deck, "SongName")->string(), QString()) << deck;

    deckText(2, "TrackName")->setString(path);
    observer->notifyTrackChanged(track->getUniversalId(), false);
    EXPECT_EQ(deckText(2, "SongName")->string(), title);
    EXPECT_EQ(deckText(1, "SongName")->string(), QString());

    deckText(2, "TrackName")->setString(QStringLiteral("/elsewhere/other.mp3"));
    deckText(1, "TrackName")->setString(path);
    track->_title.setValue("Renamed");
    ASSERT_EQ(track->update(true), librarian::Ok);
    EXPECT_EQ(deckText(1, "SongName")->string(), QStringLiteral("Renamed"));
    EXPECT_EQ(deckText(2, "SongName")->string(), title);

    const std::string sampler = "/Engine/Deck2/Sampler/";
    map->registerProperty(
        sampler + "SamplerFilename", StringTranslator::createInitialState(path.toStdString(), false), true);
    for (const char* name : { "SetName", "SetArtist" })
        map->registerProperty(sampler + name, StringTranslator::createInitialState("", false), true);
    observer->notifyTrackChanged(*track, false);
    const auto samplerText = [&](const char* name) {
        return qobject_cast<StringTranslator*>(map->findProperty(sampler + name)->translator().get())->string();
    };
    EXPECT_EQ(samplerText("SetName"), QStringLiteral("Renamed"));
    EXPECT_EQ(samplerText("SetArtist"), QStringLiteral("Artist"));
    EXPECT_EQ(deckText(2, "SongName")->string(), title);
}

// Files are told apart by their whole path, also with names beyond ASCII: a
// deck showing another folder's file of the same name is left alone.
TEST_F(ModifiedTracksTest, ADeckShowsOnlyTheTracksOwnPath)
{
    ASSERT_TRUE(observer);
    const std::shared_ptr<librarian::Track> track
        = addTrack(computerLibrary(), files.file("Library"), [&](librarian::Track& made) {
              made._path.setValue((files.file("Library") + QStringLiteral("/Caf\u00e9.mp3")).toStdString());
              made._filename.setValue("Caf\xc3\xa9.mp3");
          });
    ASSERT_TRUE(track);
    const QString path = QString::fromStdString(track->getAbsoluteFilePath());
    ASSERT_TRUE(path.endsWith(QStringLiteral("/Caf\u00e9.mp3")));
    deckText(1, "TrackName")->setString(QStringLiteral("/elsewhere/Caf\u00e9.mp3"));
    deckText(2, "TrackName")->setString(path);
    observer->notifyTrackChanged(*track, false);
    EXPECT_EQ(deckText(2, "SongName")->string(), QString::fromStdString(track->_title.getValue()));
    EXPECT_EQ(deckText(1, "SongName")->string(), QString());
}

// Each deck shows one file: the first of TrackName, ZIRFilename and
// SamplerFilename that shows the track (as a text) decides which of its
// displays are written, on every deck, also past the first 21.
TEST_F(ModifiedTracksTest, EachDeckUpdatesTheDisplaysOfTheFileItShows)
{
    enum File { None, Shows, Other, NoText };
    const struct {
        int deck;
        File trackName, zir, sampler;
        bool song, zirSet, samplerSet;
    } cases[] = {
        { 1, Shows, Shows, None, true, false, false },
        { 2, Shows, None, Shows, true, false, false },
        { 3, None, Shows, Shows, false, true, false },
        { 4, NoText, Shows, None, false, true, false },
        { 5, Other, None, Shows, false, false, true },
        { 6, NoText, NoText, Shows, false, false, true },
        { 7, Other, Other, Other, false, false, false },
        { 21, Shows, Shows, Shows, true, false, false },
        { 22, Shows, None, None, true, false, false },
        { 23, Other, Shows, None, false, true, false },
        { 24, None, Other, Shows, false, false, true },
    };
    constexpr unsigned kDecks = 24;
    const std::shared_ptr<librarian::Track> track = addTrack(computerLibrary(), files.file("Library"));
    ASSERT_TRUE(track);
    const std::string path = track->getAbsoluteFilePath();
    const auto fileState = [&](File file) {
        if (file == NoText)
            return IntegerTranslator::createInitialState(0, 0, 100);
        return StringTranslator::createInitialState(file == Shows ? path
                : file == Other                                   ? std::string("/elsewhere/t1.mp3")
                                                                  : std::string(),
            false);
    };
    const auto at = [](int deck, const char* part) { return "/Engine/Deck" + std::to_string(deck) + "/" + part; };
    const auto put = [&](const std::string& where, const State& state) {
        if (const ulvo::refptr<Property> made = map->findProperty(where))
            ASSERT_TRUE(made->replace(state, false)) << where;
        else
            map->registerProperty(where, state, true);
    };
    for (int deck = 1; deck <= int(kDecks); ++deck) {
        File trackName = None, zir = None, sampler = None;
        for (const auto& c : cases)
            if (c.deck == deck)
                std::tie(trackName, zir, sampler) = std::tie(c.trackName, c.zir, c.sampler);
        for (const char* name : kDeckTexts)
            put(deckPath(deck, name),
                std::string_view(name) == "TrackName" ? fileState(trackName)
                                                      : StringTranslator::createInitialState("", false));
        put(deckPath(deck, "Rating"), IntegerTranslator::createInitialState(0, 0, 100));
        put(at(deck, "ZIR/ZIRFilename"), fileState(zir));
        put(at(deck, "Sampler/SamplerFilename"), fileState(sampler));
        for (const char* name : { "ZIR/SetName", "ZIR/SetArtist", "Sampler/SetName", "Sampler/SetArtist" })
            put(at(deck, name), StringTranslator::createInitialState("", false));
    }
    const QString title = QString::fromStdString(track->_title.getValue());
    const auto shown = [&](const std::string& where) {
        const ulvo::refptr<Property> property = map->findProperty(where);
        const StringTranslator* text
            = property ? qobject_cast<StringTranslator*>(property->translator().get()) : nullptr;
        return text ? text->stringFromState(text->propertyState()) : QStringLiteral("?");
    };
    const auto decks = std::make_shared<LibrarianControllerTrackChangeObserver>(
        librarian, ulvo::weakptr<LibrarianController>(controller), map.get(), kDecks);
    decks->notifyTrackChanged(*track, false);
    for (int deck = 1; deck <= int(kDecks); ++deck) {
        bool song = false, zirSet = false, samplerSet = false;
        for (const auto& c : cases)
            if (c.deck == deck)
                std::tie(song, zirSet, samplerSet) = std::tie(c.song, c.zirSet, c.samplerSet);
        SCOPED_TRACE(deck);
        EXPECT_EQ(shown(deckPath(deck, "SongName")), song ? title : QString());
        EXPECT_EQ(shown(deckPath(deck, "ArtistName")), song ? QStringLiteral("Artist") : QString());
        EXPECT_EQ(shown(at(deck, "ZIR/SetName")), zirSet ? title : QString());
        EXPECT_EQ(shown(at(deck, "ZIR/SetArtist")), zirSet ? QStringLiteral("Artist") : QString());
        EXPECT_EQ(shown(at(deck, "Sampler/SetName")), samplerSet ? title : QString());
        EXPECT_EQ(shown(at(deck, "Sampler/SetArtist")), samplerSet ? QStringLiteral("Artist") : QString());
    }
}

// A deck shows a path as its text reads: a text that starts with a byte
// order mark reads without it, bytes that are not UTF-8 as the replacement
// character.
TEST_F(ModifiedTracksTest, ADeckPathComparesAsItsTextReads)
{
    ASSERT_TRUE(observer);
    const std::shared_ptr<librarian::Track> track = addTrack(computerLibrary(), files.file("Library"));
    ASSERT_TRUE(track);
    // Added before any deck loads a file (a load writes to the library).
    const std::shared_ptr<librarian::Track> odd
        = addTrack(computerLibrary(), files.file("Library"), [&](librarian::Track& made) {
              made._path.setValue((files.file("Library") + "/odd").toStdString() + "\xff.mp3");
              made._filename.setValue("odd\xff.mp3");
          });
    ASSERT_TRUE(odd);
    const std::shared_ptr<librarian::Track> replaced
        = addTrack(computerLibrary(), files.file("Library"), [&](librarian::Track& made) {
              made._path.setValue((files.file("Library") + "/other").toStdString() + "\xEF\xBF\xBD.mp3");
              made._filename.setValue("other\xEF\xBF\xBD.mp3");
              made._title.setValue("Replaced");
          });
    ASSERT_TRUE(replaced);
    const std::string path = track->getAbsoluteFilePath();
    ASSERT_TRUE(deckProperty(2, "TrackName")
                    ->replace(StringTranslator::createInitialState("\xEF\xBB\xBF" + path, false), false));
    ASSERT_EQ(deckText(2, "TrackName")->string(), QString::fromStdString(path));
    observer->notifyTrackChanged(*track, false);
    EXPECT_EQ(deckText(2, "SongName")->string(), QString::fromStdString(track->_title.getValue()));

    // A byte that is not UTF-8 reads as the replacement character, which a
    // deck may show as such.
    std::string shown = odd->getAbsoluteFilePath();
    shown.replace(shown.size() - 5, 1, "\xEF\xBF\xBD");
    ASSERT_TRUE(deckProperty(1, "TrackName")->replace(StringTranslator::createInitialState(shown, false), false));
    observer->notifyTrackChanged(*odd, false);
    EXPECT_EQ(deckText(1, "SongName")->string(), QString::fromStdString(odd->_title.getValue()));

    // And the other way round: a deck text that is not UTF-8 reads as the
    // name holding the replacement character.
    std::string invalid = replaced->getAbsoluteFilePath();
    invalid.replace(invalid.size() - 7, 3, "\xff");
    ASSERT_TRUE(deckProperty(2, "TrackName")->replace(StringTranslator::createInitialState(invalid, false), false));
    observer->notifyTrackChanged(*replaced, false);
    EXPECT_EQ(deckText(2, "SongName")->string(), QStringLiteral("Replaced"));
}

// A file text a deck let go of is freed on the main thread, also when the
// next edit comes from another thread.
TEST_F(ModifiedTracksTest, AFileTextLetGoIsFreedOnTheMainThread)
{
    ASSERT_TRUE(observer);
    const std::shared_ptr<librarian::Track> track = addTrack(computerLibrary(), files.file("Library"));
    ASSERT_TRUE(track);
    deckText(1, "TrackName")->setString(QString::fromStdString(track->getAbsoluteFilePath()));
    observer->notifyTrackChanged(*track, false);
    ASSERT_EQ(deckText(1, "SongName")->string(), QString::fromStdString(track->_title.getValue()));

    std::mutex guard;
    bool freed = false;
    QThread* freedOn = nullptr;
    QObject::connect(
        deckText(1, "TrackName"), &QObject::destroyed, deckText(1, "TrackName"),
        [&] {
            const std::lock_guard<std::mutex> lock(guard);
            freed = true;
            freedOn = QThread::currentThread();
        },
        Qt::DirectConnection);
    // Another type of state: the property takes another translator.
    ASSERT_TRUE(deckProperty(1, "TrackName")->replace(IntegerTranslator::createInitialState(0, 0, 100), false));
    ASSERT_EQ(qobject_cast<StringTranslator*>(deckProperty(1, "TrackName")->translator().get()), nullptr);
    std::thread edits([&] { observer->notifyTrackChanged(*track, false); });
    edits.join();
    ASSERT_TRUE(testsupport::pumpUntil([&] {
        const std::lock_guard<std::mutex> lock(guard);
        return freed;
    }));
    EXPECT_EQ(freedOn, QCoreApplication::instance()->thread());
}

// The last reference let go on a library thread while the main thread runs
// the observer's queued calls (device-list updates, translators let go):
// the observer dies on the main thread, after those calls.
TEST_F(ModifiedTracksTest, TheLastReleaseOnALibraryThreadDeletesOnTheMainThread)
{
    const std::shared_ptr<librarian::Track> track = addTrack(computerLibrary(), files.file("Library"));
    ASSERT_TRUE(track);
    const std::shared_ptr<librarian::Device> usb = mountDriveWithLibrary(QStringLiteral("USB"));
    ASSERT_TRUE(usb);
    const std::string path = track->getAbsoluteFilePath();
    QThread* const main = QCoreApplication::instance()->thread();
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(deckProperty(1, "TrackName")->replace(StringTranslator::createInitialState(path, false), false));
        std::shared_ptr<LibrarianControllerTrackChangeObserver> decks = LibrarianControllerTrackChangeObserver::create(
            librarian, ulvo::weakptr<LibrarianController>(controller), map.get(), 2);
        // Updated at once on the main thread: the list starts unmarked.
        decks->setModifiedTracksOfDevice(usb, {});
        ASSERT_FALSE(hasModifiedTracks(usb));
        decks->notifyTrackChanged(*track, false);
        // The deck's file text changes type: the next edit lets its
        // translator go.
        ASSERT_TRUE(deckProperty(1, "TrackName")->replace(IntegerTranslator::createInitialState(0, 0, 100), false));
        std::atomic<bool> deleted { false };
        std::atomic<QThread*> deletedOn { nullptr };
        QObject::connect(
            decks.get(), &QObject::destroyed, decks.get(),
            [&] {
                deletedOn = QThread::currentThread();
                deleted = true;
            },
            Qt::DirectConnection);
        std::atomic<bool> finished { false };
        std::thread library([held = std::move(decks), &usb, &track, &finished, round]() mutable {
            for (int n = 0; n < 10; ++n) {
                held->setModifiedTracksOfDevice(usb, { round * 10 + n });
                held->notifyTrackChanged(*track, false);
            }
            held.reset();
            finished = true;
        });
        // Meanwhile the main thread runs what the library thread queued.
        const bool ended = testsupport::pumpUntil([&] { return finished.load(); });
        library.join();
        ASSERT_TRUE(ended);
        // Let go on the library thread, it waits for the main one.
        EXPECT_FALSE(deleted.load());
        // As the running loop would: every queued call first, then the deletion.
        QCoreApplication::sendPostedEvents();
        EXPECT_FALSE(deleted.load());
        EXPECT_TRUE(hasModifiedTracks(usb));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(deleted.load());
        EXPECT_EQ(deletedOn.load(), main);
    }
}

// The device list shows the set as it is when its update runs (updates
// posted from other threads may arrive after a newer one), a check's results
// may arrive queued, and a row made after the set (or a corruption report)
// starts with the marks.
TEST_F(ModifiedTracksTest, TheDeviceListShowsTheSetAsItIsNow)
{
    using UniversalIds = LibrarianControllerTrackChangeObserver::UniversalIds;
    ASSERT_TRUE(observer);
    const std::shared_ptr<librarian::Device> usb = mountDriveWithLibrary(QStringLiteral("USB"));
    ASSERT_TRUE(usb);
    std::thread([&] { observer->setModifiedTracksOfDevice(usb, { 5 }); }).join();
    observer->setModifiedTracksOfDevice(usb, {});
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    EXPECT_FALSE(hasModifiedTracks(usb));

    std::thread([&] {
        EXPECT_TRUE(QMetaObject::invokeMethod(observer.get(), "setModifiedTracksOfDevice", Qt::QueuedConnection,
            Q_ARG(LibrarianDevicePointer, usb), Q_ARG(UniversalIds, UniversalIds { 7 })));
    }).join();
    ASSERT_TRUE(testsupport::pumpUntil([&] { return hasModifiedTracks(usb); }));
    EXPECT_EQ(observer->modifiedTracksForDevice(usb), UniversalIds { 7 });

    controller->addCorruptDrivePath(QString::fromStdString(usb->getPath()));
    DevicesController* devices = controller->devicesControllerPtr();
    ASSERT_TRUE(devices);
    (void)devices->deviceModel()->updateLocalDrives({});
    ASSERT_FALSE(devices->getDeviceModelIndexByPath(QString::fromStdString(usb->getPath())).isValid());
    (void)devices->updateDeviceModel();
    EXPECT_TRUE(hasModifiedTracks(usb));
    const QModelIndex row = devices->getDeviceModelIndexByPath(QString::fromStdString(usb->getPath()));
    EXPECT_TRUE(devices->deviceModel()->data(row, DeviceModel::IsCorrupted).toBool());
}

// A local change of performance data is announced with the library's uuid
// and the track's own id; a peer's change is not.
TEST_F(ModifiedTracksTest, LocalPerformanceDataChangesAreBroadcast)
{
    broadcasttest::BroadcastLink link(client.get(), map.get());
    ASSERT_TRUE(link.ready);
    controller->setBroadcastController(link.channel);
    const std::shared_ptr<librarian::Database> computer = computerLibrary();
    ASSERT_TRUE(computer);
    const std::shared_ptr<librarian::Track> track = addTrack(computer, files.file("Library"));
    (void)link.received(0);

    librarian->notifyPerformanceDataChangeObservers(track->getUniversalId(), true);
    ASSERT_TRUE(AsynchronousLibrarianRunner::getSavePool()->waitForDone(60000));
    EXPECT_TRUE(link.received(0).isEmpty());

    librarian->notifyPerformanceDataChangeObservers(track->getUniversalId(), false);
    const QByteArray expected
        = QStringLiteral(R"({"engine.performanceData.changed":{"databaseUuid":"%1","trackId":"%2"}})")
              .arg(QString::fromStdString(computer->getDatabaseConnectionPerformanceData()->getUuid()))
              .arg(track->_id.getValue())
              .toUtf8();
    EXPECT_EQ(link.received(1), QList<QByteArray> { expected });
    controller->setBroadcastController({});
}

TEST(PerformanceDataBroadcast, OnlyCanonicalUuidsAreAnnounced)
{
    struct Row {
        const char* uuid;
        bool announced;
    };
    const Row rows[] = {
        { "3f2a11aa-0000-4000-8000-00000000abcd", true },
        { "3F2A11AA-0000-4000-8000-00000000ABCD", true },
        { "{3f2a11aa-0000-4000-8000-00000000abcd}", false },
        { "3f2a11aa-0000-4000-8000-00000000abc", false },
        { "3f2a11aa-0000-4000-8000-00000000abcd\" } }", false },
        { "3f2a11aa-0000-4000-8000-00000000abcd\n", false },
        { "", false },
    };
    for (const Row& row : rows) {
        const QJsonObject body
            = LibrarianControllerTrackChangeObserver::performanceDataBroadcast(QString::fromLatin1(row.uuid), 42);
        EXPECT_EQ(!body.isEmpty(), row.announced) << row.uuid;
    }
    EXPECT_EQ(LibrarianControllerTrackChangeObserver::performanceDataBroadcast(
                  QStringLiteral("3f2a11aa-0000-4000-8000-00000000abcd"), 42),
        (QJsonObject { { "databaseUuid", "3f2a11aa-0000-4000-8000-00000000abcd" }, { "trackId", "42" } }));
}

} // namespace
