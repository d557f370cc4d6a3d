// The file states of many tracks read at once: each id's absolute path, type
// and availability flag as its record gives them, in the order asked, across
// libraries and statements, with unknown ids marked as not found; a track
// held in memory taken as it is now; a library whose read fails, read one by
// one.
#include "facadetestsupport.h"

#include "librarian/database.h"
#include "librarian/perfdata/performancedata.h"
#include "librarian/statementinterface.h"
#include "librarian/tracks/track.h"

#include <algorithm>
#include <memory>
#include <optional>

namespace facadetest
{

class FileStatesTest : public FacadeTest
{
protected:
    struct Stored {
        std::string path;
        int type;
        std::optional<bool> available;
    };
    // Adds the track through the Librarian (to the library of its drive); its universal id.
    long long add(const Stored& stored)
    {
        Track track;
        track._path.setValue(stored.path);
        track._filename.setValue(std::filesystem::path(stored.path).filename().string());
        track._trackType.setValue(stored.type);
        if (stored.available)
            track._isFileAvailable.setValue(*stored.available);
        EXPECT_EQ(librarian->addTrack(track), Ok) << stored.path;
        return track.getUniversalId();
    }
};

TEST_F(FileStatesTest, EachIdsPathTypeAndAvailabilityInTheOrderAsked)
{
    ASSERT_TRUE(librarian->addDefaultDevice(computerFolder("Library")));
    const std::string usb = drive("USB");
    ASSERT_TRUE(librarian->findOrCreateDeviceForPath(usb, true));
    const std::string home = computerFolder("Music");

    const Stored tracks[] = {
        { home + "/a.wav", 1, true }, { home + "/b.drumset", 2, true }, { home + "/c.wav", 1, false },
        { home + "/d.wav", 1, std::nullopt }, // the library gives it its default
        { usb + "/Music/e.wav", 1, true }, { home + "/f.wav", 7, true }, // stored types of 4 and more read as undefined
    };
    std::vector<long long> ids;
    for (const Stored& stored : tracks)
        ids.push_back(add(stored));
    // Asked out of order, with a repeat, an unknown id and no id at all.
    const std::vector<long long> asked
        = { ids[4], ids[0], ids[1], ids[2], ids[3], ids[0], ids[5], ids.back() + 1000, Librarian::kInvalidTrackId };
    const std::vector<Librarian::TrackFileState> states = librarian->getTrackFileStatesByUniversalIds(asked);
    ASSERT_EQ(states.size(), asked.size());
    for (std::size_t i = 0; i + 2 < asked.size(); ++i) {
        const std::shared_ptr<Track> record = librarian->getTrackByUniversalId(asked[i]);
        ASSERT_TRUE(record) << i;
        EXPECT_TRUE(states[i].found) << i;
        EXPECT_EQ(states[i].absolutePath, record->getAbsoluteFilePath()) << i;
        EXPECT_EQ(states[i].trackType, record->getTrackType()) << i;
        EXPECT_EQ(states[i].available, !record->_isFileAvailable.isNull() && record->_isFileAvailable.getValue()) << i;
    }
    EXPECT_EQ(states[0].absolutePath, usb + "/Music/e.wav");
    EXPECT_EQ(states[1].absolutePath, home + "/a.wav");
    EXPECT_TRUE(states[1].available);
    EXPECT_EQ(states[2].trackType, 2);
    EXPECT_FALSE(states[3].available);
    EXPECT_EQ(states[6].trackType, 0);
    EXPECT_FALSE(states[7].found);
    EXPECT_FALSE(states[8].found);
    EXPECT_TRUE(librarian->getTrackFileStatesByUniversalIds({}).empty());

    // The cheaper read leaves the flag out.
    const std::vector<Librarian::TrackFileState> cheaper = librarian->getTrackFileStatesByUniversalIds(asked, false);
    ASSERT_EQ(cheaper.size(), asked.size());
    for (std::size_t i = 0; i < asked.size(); ++i) {
        EXPECT_EQ(cheaper[i].found, states[i].found) << i;
        EXPECT_EQ(cheaper[i].absolutePath, states[i].absolutePath) << i;
        EXPECT_EQ(cheaper[i].trackType, states[i].trackType) << i;
        EXPECT_FALSE(cheaper[i].available) << i;
    }
}

TEST_F(FileStatesTest, ATrackOfALibraryNotRoutedIsReadAsItsRecord)
{
    ASSERT_TRUE(librarian->addDefaultDevice(computerFolder("Library")));
    // The file system's mirror belongs to no device.
    const auto mirror = librarian->getFilesystemDatabase();
    ASSERT_TRUE(mirror);
    Track track;
    track._path.setValue("/home/mirrored.wav");
    track._filename.setValue("mirrored.wav");
    ASSERT_EQ(track.save(false, *mirror->getDatabaseConnectionMetaData()), Ok);
    const long long id = mirror->convertIdToUniversalId(track._id.getValue());
    const std::shared_ptr<Track> record = librarian->getTrackByUniversalId(id);
    ASSERT_TRUE(record);
    const std::vector<Librarian::TrackFileState> states = librarian->getTrackFileStatesByUniversalIds({ id });
    ASSERT_EQ(states.size(), 1u);
    EXPECT_TRUE(states[0].found);
    EXPECT_EQ(states[0].absolutePath, "/home/mirrored.wav");
    EXPECT_EQ(states[0].trackType, record->getTrackType());
}

TEST_F(FileStatesTest, ALongListTakesSeveralStatements)
{
    ASSERT_TRUE(librarian->addDefaultDevice(computerFolder("Library")));
    const std::string home = computerFolder("Music");
    // Every other track is asked for, so no run of ids becomes a range and
    // the listed ids fill more than two statements.
    const std::size_t count = Track::kFileStatesPerStatement * 2 + 7;
    std::vector<Librarian::TrackWithPerformanceData> added;
    for (std::size_t i = 0; i < 2 * count; ++i) {
        auto track = std::make_shared<Track>();
        track->_path.setValue(home + "/" + std::to_string(i) + ".wav");
        track->_filename.setValue(std::to_string(i) + ".wav");
        track->_trackType.setValue(1);
        track->_isFileAvailable.setValue(i % 3 != 0);
        added.emplace_back(std::move(track), std::make_shared<PerformanceData>());
    }
    ASSERT_EQ(librarian->addTracksWithPerformanceData(added, NormalDatabase, DatabaseInterruptor()), Ok);
    const std::vector<long long> all = Librarian::getUniversalIdsOfTracksWithPerformanceData(added);
    std::vector<long long> ids;
    for (std::size_t i = 0; i < all.size(); i += 2)
        ids.push_back(all[i]);
    ASSERT_EQ(ids.size(), count);
    const std::vector<Librarian::TrackFileState> states = librarian->getTrackFileStatesByUniversalIds(ids);
    ASSERT_EQ(states.size(), count);
    for (std::size_t k = 0; k < count; ++k) {
        const std::size_t i = 2 * k;
        EXPECT_TRUE(states[k].found) << i;
        EXPECT_EQ(states[k].absolutePath, home + "/" + std::to_string(i) + ".wav");
        EXPECT_EQ(states[k].available, i % 3 != 0) << i;
    }
}

TEST_F(FileStatesTest, IdsInRunsAndAloneReadAsAsked)
{
    ASSERT_TRUE(librarian->addDefaultDevice(computerFolder("Library")));
    const std::string home = computerFolder("Music");
    const std::size_t count = 1200;
    std::vector<Librarian::TrackWithPerformanceData> added;
    for (std::size_t i = 0; i < count; ++i) {
        auto track = std::make_shared<Track>();
        track->_path.setValue(home + "/" + std::to_string(i) + ".wav");
        track->_filename.setValue(std::to_string(i) + ".wav");
        track->_trackType.setValue(1);
        added.emplace_back(std::move(track), std::make_shared<PerformanceData>());
    }
    ASSERT_EQ(librarian->addTracksWithPerformanceData(added, NormalDatabase, DatabaseInterruptor()), Ok);
    const std::vector<long long> ids = Librarian::getUniversalIdsOfTracksWithPerformanceData(added);

    // Rows taken from `count` by a rule: runs of `run` rows, `gap` rows apart.
    const auto runs = [count](std::size_t run, std::size_t gap) {
        std::vector<std::size_t> rows;
        for (std::size_t row = 0; row < count; row += run + gap)
            for (std::size_t i = row; i < std::min(count, row + run); ++i)
                rows.push_back(i);
        return rows;
    };
    const struct {
        const char* what;
        std::vector<std::size_t> rows;
    } cases[] = {
        { "one run", runs(count, 0) },
        { "every other row, more than a statement lists", runs(1, 1) },
        { "more runs than a statement takes", runs(20, 3) },
        { "runs just short of a range", runs(15, 1) },
        { "runs just long enough", runs(16, 1) },
        { "runs and rows alone", runs(17, 40) },
    };
    for (const auto& c : cases) {
        std::vector<std::size_t> rows = c.rows;
        std::reverse(rows.begin(), rows.end());
        rows.push_back(rows.front());
        std::vector<long long> asked;
        for (const std::size_t row : rows)
            asked.push_back(ids[row]);
        asked.push_back(ids.back() + 1000);
        const std::vector<Librarian::TrackFileState> states = librarian->getTrackFileStatesByUniversalIds(asked, false);
        ASSERT_EQ(states.size(), asked.size()) << c.what;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            ASSERT_TRUE(states[i].found) << c.what << ": " << rows[i];
            EXPECT_EQ(states[i].absolutePath, home + "/" + std::to_string(rows[i]) + ".wav") << c.what;
        }
        EXPECT_FALSE(states.back().found) << c.what;
    }
}

TEST_F(FileStatesTest, AReferenceIsReadAsItsRecord)
{
    ASSERT_TRUE(librarian->addDefaultDevice(computerFolder("Library")));
    const std::string home = computerFolder("Music");
    const long long plain = add({ home + "/a.wav", 1, true });
    Track reference;
    reference._path.setValue(home + "/r.wav");
    reference._filename.setValue("r.wav");
    reference._trackType.setValue(1);
    reference._isFileAvailable.setValue(true);
    reference._isExternalTrack.setValue(true);
    ASSERT_EQ(librarian->addTrack(reference), Ok);

    const std::shared_ptr<Track> referenced = librarian->getTrackByUniversalId(reference.getUniversalId());
    ASSERT_TRUE(referenced);
    const std::vector<Librarian::TrackFileState> states
        = librarian->getTrackFileStatesByUniversalIds({ plain, reference.getUniversalId() });
    ASSERT_EQ(states.size(), 2u);
    EXPECT_TRUE(states[0].found);
    EXPECT_EQ(states[0].absolutePath, home + "/a.wav");
    EXPECT_TRUE(states[1].found);
    EXPECT_EQ(states[1].absolutePath, referenced->getAbsoluteFilePath());
    EXPECT_EQ(states[1].trackType, 1);
    EXPECT_TRUE(states[1].available);
}

TEST_F(FileStatesTest, AReadThatStopsIsAnError)
{
    ASSERT_TRUE(librarian->addDefaultDevice(computerFolder("Library")));
    const std::string home = computerFolder("Music");
    const std::vector<long long> ids = { add({ home + "/a.wav", 1, true }), add({ home + "/b.wav", 1, true }) };
    const std::shared_ptr<Database> database = librarian->getDatabaseForFilePath(home + "/a.wav");
    ASSERT_TRUE(database);
    const std::shared_ptr<DatabaseConnectionInterface> connection = database->getDatabaseConnectionMetaData();
    ASSERT_TRUE(connection);
    // An interrupt while another statement runs stops the next read.
    std::shared_ptr<StatementInterface> running;
    ASSERT_EQ(
        connection->prepareStatement("SELECT " + Track::kColumnNameId + " FROM " + Track::kTableName, running), Ok);
    ASSERT_EQ(running->executeForNextResult(), Ok);
    ASSERT_EQ(connection->interruptStatmentExecution(), Ok);
    std::vector<Track::FileState> read;
    EXPECT_NE(Track::findFileStatesByIds(*connection, *database,
                  { database->convertUniversalIdToId(ids[0]), database->convertUniversalIdToId(ids[1]) }, true, read),
        Ok)
        << "a read that stopped is no empty result";
    EXPECT_TRUE(read.empty());
    running.reset();
    (void)connection->clearInterrupts();

    // Afterwards the tracks read as ever.
    const std::vector<Librarian::TrackFileState> states = librarian->getTrackFileStatesByUniversalIds(ids);
    ASSERT_EQ(states.size(), ids.size());
    for (std::size_t i = 0; i < ids.size(); ++i)
        EXPECT_TRUE(states[i].found) << i;
    EXPECT_EQ(states[1].absolutePath, home + "/b.wav");
}

TEST_F(FileStatesTest, ATrackHeldInMemoryIsTakenAsItIsNow)
{
    ASSERT_TRUE(librarian->addDefaultDevice(computerFolder("Library")));
    const std::string home = computerFolder("Music");
    const std::vector<long long> ids
        = { add({ home + "/a.wav", 1, true }), add({ home + "/b.wav", 1, true }), add({ home + "/c.wav", 1, true }) };
    // b.wav is moved in memory, not saved; c.wav is held unchanged.
    std::shared_ptr<Track> moved = librarian->getTrackByUniversalId(ids[1]);
    const std::shared_ptr<Track> held = librarian->getTrackByUniversalId(ids[2]);
    ASSERT_TRUE(moved && held);
    moved->_path.setValue(home + "/Moved/b.wav");
    moved->_trackType.setValue(2);

    const std::vector<long long> asked = { ids[0], ids[1], ids[2], ids[1] };
    for (const bool withAvailability : { true, false }) {
        const std::vector<Librarian::TrackFileState> states
            = librarian->getTrackFileStatesByUniversalIds(asked, withAvailability);
        ASSERT_EQ(states.size(), asked.size());
        const char* const expected[] = { "/a.wav", "/Moved/b.wav", "/c.wav", "/Moved/b.wav" };
        for (std::size_t i = 0; i < asked.size(); ++i) {
            EXPECT_TRUE(states[i].found) << i;
            EXPECT_EQ(states[i].absolutePath, home + expected[i]) << i << " " << withAvailability;
        }
        EXPECT_EQ(states[1].trackType, 2);
        EXPECT_EQ(states[3].trackType, 2);
        EXPECT_EQ(states[0].trackType, 1);
        EXPECT_TRUE(states[1].available) << "the live record's own flag";
    }

    // Once nobody holds it, the stored place is read again.
    moved.reset();
    const std::vector<Librarian::TrackFileState> stored = librarian->getTrackFileStatesByUniversalIds({ ids[1] });
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].absolutePath, home + "/b.wav");
    EXPECT_EQ(stored[0].trackType, 1);
}

TEST_F(FileStatesTest, ALibraryWhoseReadFailsIsReadOneByOneWithOneWarning)
{
    ASSERT_TRUE(librarian->addDefaultDevice(computerFolder("Library")));
    const std::string usb = drive("USB");
    ASSERT_TRUE(librarian->findOrCreateDeviceForPath(usb, true));
    const std::string home = computerFolder("Music");
    const std::vector<long long> ids = { add({ home + "/a.wav", 1, true }), add({ usb + "/Music/u.wav", 1, true }),
        add({ home + "/b.wav", 1, true }), add({ home + "/c.wav", 2, true }) };
    const std::shared_ptr<Database> failing = librarian->getDatabaseForFilePath(home + "/a.wav");
    ASSERT_TRUE(failing);
    ASSERT_NE(failing, librarian->getDatabaseForFilePath(usb + "/Music/u.wav"));
    // This thread reads the computer library through one connection, whose
    // statements are interrupted while another one runs; the warning of the
    // failed read ends that, so the rows read one by one afterwards succeed.
    ASSERT_TRUE(failing->lockThisThreadToOneConnection());
    const std::unique_ptr<Database, void (*)(Database*)> unpin(
        failing.get(), [](Database* d) { d->unlockThisThread(); });
    const std::shared_ptr<DatabaseConnectionInterface> connection = failing->getDatabaseConnectionMetaData();
    ASSERT_TRUE(connection);
    std::shared_ptr<StatementInterface> running;
    ASSERT_EQ(
        connection->prepareStatement("SELECT " + Track::kColumnNameId + " FROM " + Track::kTableName, running), Ok);
    ASSERT_EQ(running->executeForNextResult(), Ok);
    ASSERT_EQ(connection->interruptStatmentExecution(), Ok);
    std::vector<std::string> warnings;
    librarian->setLogCallback([&](LoggingObject::Level level, const std::string&, const std::string& text) {
        if (level < LoggingObject::Warning)
            return;
        warnings.push_back(text);
        if (text.find("one by one") != std::string::npos && running) {
            running.reset();
            (void)connection->clearInterrupts();
        }
    });

    const std::vector<Librarian::TrackFileState> states = librarian->getTrackFileStatesByUniversalIds(ids, false);
    librarian->setLogCallback(log.callback());
    ASSERT_EQ(states.size(), ids.size());
    const std::string expected[] = { home + "/a.wav", usb + "/Music/u.wav", home + "/b.wav", home + "/c.wav" };
    for (std::size_t i = 0; i < ids.size(); ++i) {
        EXPECT_TRUE(states[i].found) << i;
        EXPECT_EQ(states[i].absolutePath, expected[i]) << i;
    }
    EXPECT_EQ(states[3].trackType, 2);
    EXPECT_TRUE(states[0].available) << "a row read one by one is its whole record";
    ASSERT_EQ(warnings.size(), 1u) << "one warning for the library's rows";
    EXPECT_NE(warnings[0].find("of 3 tracks"), std::string::npos) << warnings[0];
    EXPECT_NE(warnings[0].find("error " + std::to_string(static_cast<int>(Interrupted))), std::string::npos)
        << warnings[0];
    EXPECT_FALSE(running) << "the read failed and fell back";
}

} // namespace facadetest
