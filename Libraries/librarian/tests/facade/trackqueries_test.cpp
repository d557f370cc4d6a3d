// The Librarian's track queries over real libraries: the computer's and
// those of folder-backed drives, 20 000 generated tracks, checked against
// the sqlite3 program reading the same files. The same tracks spread over
// twelve drives (more libraries than one connection attaches) give the same
// answers as over two.
#include "facadetestsupport.h"

#include "librarian/facade/trackcollection.h"
#include "librarian/multipledatabaseconnection.h"
#include "librarian/tracks/track.h"
#include "librarygenerator.h"

#include <QProcess>

#include <algorithm>
#include <atomic>
#include <map>
#include <set>
#include <thread>

namespace facadetest
{

namespace
{

constexpr unsigned kSeed = 7;
constexpr int kTracks = 20000;
const std::string kQuoteTitle = "Quote ' OR 1=1 -- Edit";

// Generated tracks first .. first + count - 1, a few with a lower-case
// genre and one whose title reads like SQL.
EErrorCode insertTracks(DatabaseConnectionInterface& connection, long long first, int count)
{
    auto tracks = libdb::generatedTracks(first, count, kSeed);
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        const long long number = first + static_cast<long long>(i);
        if (number % 1000 == 0)
            tracks[i]->_genre.setValue("house");
        if (number == 12345)
            tracks[i]->_title.setValue(kQuoteTitle);
    }
    EErrorCode result = connection.beginTransaction();
    if (result == Ok)
        result = Track::insertMultiplePtr(connection, tracks.begin(), tracks.end());
    if (result == Ok)
        return connection.endTransaction();
    static_cast<void>(connection.rollbackTransaction()); // the first failure is the one returned
    return result;
}

// A Librarian with the computer's library and `drives` drive libraries,
// holding the generated tracks 1..kTracks between them.
struct GeneratedLibraries {
    GeneratedLibraries(const QString& roots, const std::string& name, int computerTracks, int drives)
    {
        ulvoUtils::path::setAdditionalDeviceRoots({ roots });
        const std::string library = computer.path().toStdString() + "/Library";
        EXPECT_TRUE(librarian->addDefaultDevice(library));
        files.push_back(library + "/m.db");
        long long next = 1;
        EXPECT_EQ(
            insertTracks(*librarian->getDefaultDevice()->getDatabase(NormalDatabase)->getDatabaseConnectionMetaData(),
                next, computerTracks),
            Ok);
        next += computerTracks;
        const int perDrive = (kTracks - computerTracks) / drives;
        for (int d = 0; d < drives; ++d) {
            const std::string path = roots.toStdString() + "/" + name + std::to_string(d);
            QDir().mkpath(QString::fromStdString(path));
            const auto device = librarian->addDevice(path);
            EXPECT_TRUE(device);
            librarian->createDatabasesIfNotSet(device, true);
            const auto database = device->getDatabase(NormalDatabase);
            EXPECT_TRUE(database);
            const int count = d + 1 == drives ? kTracks + 1 - static_cast<int>(next) : perDrive;
            EXPECT_EQ(insertTracks(*database->getDatabaseConnectionMetaData(), next, count), Ok);
            next += count;
            files.push_back(database->getPathToDatabase() + "/m.db");
        }
        ulvoUtils::path::setAdditionalDeviceRoots({});
        librarian->setTrackCollectionColumnsToUpdateForUniqueValues(
            { TrackColumnGenre, TrackColumnArtist, TrackColumnAlbum, TrackColumnBpmAnalyzed, TrackColumnKey });
        librarian->setNumberOfDecimalsToShowForBpmAnalyzed(1);
    }

    std::shared_ptr<TrackCollection> newCollection()
    {
        return TrackCollection::createTrackCollectionAndRegisterAtLibrarian(*librarian, TrackCollectionNone, true);
    }

    std::shared_ptr<TrackCollection> search(const std::vector<std::string>& texts, const TrackOrdering& ordering = {})
    {
        return librarian->getAllTrackContainingText(texts, ordering, AllDatabaseTypes, newCollection(), {});
    }

    // The titles of a collection, in its order (the first `limit`).
    std::vector<std::string> titles(const TrackCollection& collection, std::size_t limit = 1000) const
    {
        std::vector<std::string> result;
        for (std::size_t i = 0; i < std::min(limit, collection.size()); ++i) {
            const auto track = collection.getTrackAt(i);
            result.push_back(track ? track->_title.getValue() : std::string("?"));
        }
        return result;
    }

    // One number from the sqlite3 program, summed over every library file.
    long long sqliteSum(const std::string& query) const
    {
        long long total = 0;
        for (const std::string& file : files) {
            QProcess process;
            process.start("sqlite3", { "-readonly", QString::fromStdString(file), QString::fromStdString(query) });
            EXPECT_TRUE(process.waitForFinished(60000));
            bool ok = false;
            const long long value = QString::fromUtf8(process.readAllStandardOutput()).trimmed().toLongLong(&ok);
            EXPECT_TRUE(ok || process.exitCode() == 0) << file;
            total += value;
        }
        return total;
    }

    QTemporaryDir computer;
    librariantest::LogCollector log;
    std::shared_ptr<Librarian> librarian = std::make_shared<Librarian>(
        log.callback(), std::make_shared<ulvoFileFactory>(false), Librarian::createPlayedIndicator());
    std::vector<std::string> files;
};

} // namespace

// The checks run over both spreads of the same tracks: the computer and two
// drives (one connection group) and the computer and twelve drives (several
// groups). Generating them takes most of the time, so one test makes both.
class TrackQueries : public ::testing::Test
{
protected:
    void checkSetups();
    void checkSearchCounts();
    void checkLiteralSearchTexts();
    void checkDistinctValuesAndTotals();
    void checkSearchWithinAndOrdering();
    void checkDevicesAndForeignLibraries();

    QTemporaryDir roots;
    std::unique_ptr<GeneratedLibraries> fewLibraries
        = std::make_unique<GeneratedLibraries>(roots.path(), "USB", 10000, 2);
    std::unique_ptr<GeneratedLibraries> manyLibraries
        = std::make_unique<GeneratedLibraries>(roots.path(), "STICK", 8000, 12);
    GeneratedLibraries* few = fewLibraries.get();
    GeneratedLibraries* many = manyLibraries.get();
};

TEST_F(TrackQueries, TwoAndTwelveDrivesGiveTheSameAnswers)
{
    checkSetups();
    checkSearchCounts();
    checkLiteralSearchTexts();
    checkDistinctValuesAndTotals();
    checkSearchWithinAndOrdering();
    checkDevicesAndForeignLibraries();
}

void TrackQueries::checkSetups()
{
    const auto fewConnection = few->librarian->getMultipleDatabaseConnection();
    const auto manyConnection = many->librarian->getMultipleDatabaseConnection();
    ASSERT_TRUE(fewConnection && manyConnection);
    EXPECT_EQ(fewConnection->getNumberOfDatabases(), 10u);
    EXPECT_EQ(manyConnection->getNumberOfDatabases(), 30u);
    EXPECT_GT(manyConnection->getNumberOfGroups(), 1u);
    for (GeneratedLibraries* setup : { few, many })
        EXPECT_EQ(setup->librarian->getAllTracks(AllDatabaseTypes, TrackCollectionWholeDevice)->size(),
            static_cast<std::size_t>(kTracks));
}

void TrackQueries::checkSearchCounts()
{
    for (const std::string word : { "velvet", "Neon" }) {
        const long long expected = few->sqliteSum("SELECT COUNT(*) FROM Track WHERE path LIKE '%" + word + "%'");
        ASSERT_GT(expected, 0);
        for (GeneratedLibraries* setup : { few, many }) {
            const auto result = setup->search({ word });
            EXPECT_TRUE(result->isComplete());
            EXPECT_EQ(static_cast<long long>(result->size()), expected) << word;
        }
    }
}

void TrackQueries::checkLiteralSearchTexts()
{
    struct Case {
        std::string text;
        std::size_t expected;
    };
    // "100%" is in every 97th comment ("100% vinyl"), not in "1000 plays".
    for (const Case& c :
        { Case { "' OR 1=1 --", 1 }, Case { "100%", kTracks / 97 }, Case { "1_0", 0 }, Case { "\\", 0 } }) {
        for (GeneratedLibraries* setup : { few, many }) {
            const auto result = setup->search({ c.text });
            EXPECT_EQ(result->size(), c.expected) << c.text;
            if (c.expected == 1) {
                EXPECT_EQ(setup->titles(*result), std::vector<std::string> { kQuoteTitle });
            }
        }
    }
}

void TrackQueries::checkDistinctValuesAndTotals()
{
    const long long length = few->sqliteSum("SELECT SUM(length) FROM Track");
    const long long bytes = few->sqliteSum("SELECT SUM(fileBytes) FROM Track");
    std::map<ETrackColumn, std::vector<ColumnValue>> fewValues;
    for (GeneratedLibraries* setup : { few, many }) {
        const auto all = setup->librarian->getAllTracks(
            { { TrackColumnTitle, OrderAscending } }, AllDatabaseTypes, setup->newCollection(), {});
        ASSERT_TRUE(all->isComplete());
        ASSERT_EQ(all->size(), static_cast<std::size_t>(kTracks));
        EXPECT_EQ(all->getTotalDurationSeconds(), length);
        EXPECT_EQ(all->getTotalFileBytes(), bytes);

        const std::vector<ColumnValue> genres = all->getUniqueColumnValues(TrackColumnGenre);
        const auto house = std::find(genres.begin(), genres.end(), ColumnValue(std::string("house")));
        const auto House = std::find(genres.begin(), genres.end(), ColumnValue(std::string("House")));
        EXPECT_NE(house, genres.end());
        EXPECT_NE(House, genres.end());
        EXPECT_EQ(std::abs(house - House), 1);
        EXPECT_EQ(genres.size(), 11u);
        EXPECT_EQ(all->getUniqueColumnValuesCount(TrackColumnKey), 24u);
        for (const auto& [column, values] : all->getUniqueColumnValues()) {
            EXPECT_FALSE(values.empty()) << column;
            if (setup == few)
                fewValues[column] = values;
            else
                EXPECT_EQ(values, fewValues[column]) << column;
        }
        // Tempi shown with one decimal: every value once.
        const auto tempi = all->getUniqueColumnValues(TrackColumnBpmAnalyzed);
        EXPECT_TRUE(std::adjacent_find(tempi.begin(), tempi.end()) == tempi.end());

        // Ordered: the titles ascend without regard to case.
        std::vector<std::string> titles = setup->titles(*all);
        for (std::string& title : titles)
            std::transform(title.begin(), title.end(), title.begin(), ::toupper);
        EXPECT_TRUE(std::is_sorted(titles.begin(), titles.end()));

        // Three quarters of the tracks (most of each large library, read in
        // one pass) give the values and totals of their pieces of 1000
        // (named by their row ids).
        const std::vector<long long> ids = all->getData();
        const std::size_t mostCount = 3 * ids.size() / 4;
        const auto most = setup->newCollection();
        ASSERT_EQ(most->appendTracksByUniversalId({ ids.begin(), ids.begin() + mostCount }, true, false), Ok);
        ASSERT_EQ(most->updateUniqueColumnValues({}), Ok);
        ASSERT_EQ(most->calculateCollectionTotals(), Ok);
        std::map<ETrackColumn, std::set<ColumnValue>> pieceValues;
        long long pieceBytes = 0;
        long long pieceSeconds = 0;
        for (std::size_t first = 0; first < mostCount; first += 1000) {
            const auto piece = setup->newCollection();
            const auto end = ids.begin() + static_cast<long>(std::min(first + 1000, mostCount));
            ASSERT_EQ(
                piece->appendTracksByUniversalId({ ids.begin() + static_cast<long>(first), end }, true, false), Ok);
            ASSERT_EQ(piece->updateUniqueColumnValues({}), Ok);
            ASSERT_EQ(piece->calculateCollectionTotals(), Ok);
            for (const auto& [column, values] : piece->getUniqueColumnValues())
                pieceValues[column].insert(values.begin(), values.end());
            pieceBytes += piece->getTotalFileBytes();
            pieceSeconds += piece->getTotalDurationSeconds();
        }
        EXPECT_EQ(most->getUniqueColumnValues().size(), 5u);
        for (const auto& [column, values] : most->getUniqueColumnValues())
            EXPECT_EQ(std::set<ColumnValue>(values.begin(), values.end()), pieceValues[column]) << column;
        EXPECT_EQ(most->getTotalFileBytes(), pieceBytes);
        EXPECT_EQ(most->getTotalDurationSeconds(), pieceSeconds);
        EXPECT_LT(most->getTotalFileBytes(), bytes);

        // A selection's totals.
        long long selected = 0;
        EXPECT_EQ(
            all->sumColumnFromId({ all->getUniversalIdAtPosition(0) }, Track::kColumnNameFileBytes, selected), Ok);
        EXPECT_EQ(selected, all->getTrackAt(0)->_fileBytes.getValue());
    }
}

void TrackQueries::checkSearchWithinAndOrdering()
{
    for (GeneratedLibraries* setup : { few, many }) {
        const auto velvet = setup->search({ "velvet" });
        const auto narrowed = setup->librarian->getAllTrackContainingText(
            { "neon" }, {}, AllDatabaseTypes, *velvet, setup->newCollection(), {});
        const auto both = setup->search({ "velvet", "neon" });
        EXPECT_GT(narrowed->size(), 0u);
        EXPECT_EQ(narrowed->size(), both->size());

        // Whoever hears of the completion reads the result at once: its
        // search and ordering are already there.
        struct AtCompletion : TrackCollectionChangeObserverInterface {
            void onTrackCollectionComplete(std::shared_ptr<TrackCollection> collection) override
            {
                ordering = collection->getOrdering();
                search = collection->getSearchStringsWithSearchColumns().first;
            }
            TrackOrdering ordering;
            std::vector<std::string> search;
        };
        const auto seen = std::make_shared<AtCompletion>();
        const auto target = setup->newCollection();
        target->addTrackCollectionObserver(seen);
        const auto ordered = velvet->orderTrackCollection({ { TrackColumnTitle, OrderDescending } }, target, {});
        EXPECT_EQ(seen->ordering, (TrackOrdering { { TrackColumnTitle, OrderDescending } }));
        EXPECT_EQ(seen->search, velvet->getSearchStringsWithSearchColumns().first);
        EXPECT_EQ(ordered->size(), velvet->size());
        std::vector<std::string> titles = setup->titles(*ordered);
        for (std::string& title : titles)
            std::transform(title.begin(), title.end(), title.begin(), ::toupper);
        EXPECT_TRUE(std::is_sorted(titles.rbegin(), titles.rend()));
        const auto again
            = velvet->orderTrackCollection({ { TrackColumnTitle, OrderDescending } }, setup->newCollection(), {});
        EXPECT_EQ(again->compare(ordered), 3);
        EXPECT_FALSE(*again == *ordered);
    }
}

void TrackQueries::checkDevicesAndForeignLibraries()
{
    const auto devices = few->librarian->getDevices();
    ASSERT_EQ(devices.size(), 3u);
    const auto drive = few->librarian->getAllTracksOfDevice(devices[1], {}, AllDatabaseTypes, few->newCollection(), {});
    EXPECT_EQ(drive->size(), 5000u);
    const auto none = few->newCollection();
    EXPECT_EQ(few->librarian->getAllTracksOfDevices({}, {}, AllDatabaseTypes, none, {}), none);
    EXPECT_TRUE(none->isComplete());
    EXPECT_EQ(devices[1]->getAllTracks(NormalDatabase)->size(), 5000u);
    EXPECT_FALSE(few->librarian->getAllTracksOfDatabase(NormalDatabase, {}));
    EXPECT_FALSE(few->librarian->getAllTracksOfDatabase(static_cast<EDatabaseType>(3), {}));
    const auto serato = few->librarian->getAllTracksOfSeratoDatabase({});
    ASSERT_TRUE(serato);
    EXPECT_EQ(serato->getTrackCollectionType(), TrackCollectionSerato);
    EXPECT_EQ(serato->size(), 0u);
    // A whole device's distinct values are those of its own library (in
    // that library's order).
    const auto computer = TrackCollection::createTrackCollectionAndRegisterAtLibrarian(
        *few->librarian, TrackCollectionWholeDevice, false);
    computer->setDevice(devices[0]);
    few->librarian->getAllTracksOfDevice(devices[0], {}, AllDatabaseTypes, computer, {});
    EXPECT_EQ(computer->size(), 10000u);
    std::vector<ColumnValue> genres = computer->getUniqueColumnValues(TrackColumnGenre);
    EXPECT_EQ(genres.size(), 11u);
    const auto plain = few->newCollection();
    ASSERT_EQ(plain->appendTracksByUniversalId(computer->getData(), false, false), Ok);
    ASSERT_EQ(plain->updateUniqueColumnValues({}), Ok);
    std::vector<ColumnValue> plainGenres = plain->getUniqueColumnValues(TrackColumnGenre);
    std::sort(genres.begin(), genres.end());
    std::sort(plainGenres.begin(), plainGenres.end());
    EXPECT_EQ(plainGenres, genres);
    EXPECT_EQ(plain->getUniqueColumnValues(TrackColumnKey), computer->getUniqueColumnValues(TrackColumnKey));

    const auto modified = few->librarian->getAllModifiedTracksOfDevice(devices[1], NormalDatabase, {});
    EXPECT_EQ(modified->getTrackCollectionType(), TrackCollectionModifiedTracks);
    EXPECT_EQ(modified->getDevice(), devices[1]);

    // A library none of whose tracks has a file size adds nothing to the
    // total (its sum is blank, not 0 and not a failure).
    ASSERT_EQ(few->librarian->getDefaultDevice()
                  ->getDatabase(NormalDatabase)
                  ->getDatabaseConnectionMetaData()
                  ->executeQueryWithBindingsNoResult("UPDATE Track SET fileBytes = NULL", {}),
        Ok);
    EXPECT_EQ(computer->calculateCollectionTotals(), Ok);
    EXPECT_EQ(computer->getTotalFileBytes(), 0);
    EXPECT_GT(computer->getTotalDurationSeconds(), 0);
    const auto everything = few->librarian->getAllTracks({}, AllDatabaseTypes, few->newCollection(), {});
    EXPECT_EQ(everything->getTotalFileBytes(), few->sqliteSum("SELECT SUM(fileBytes) FROM Track"));
}

TEST(TrackQueryInterruption, AQueryInterruptedFromAnotherThreadStaysIncomplete)
{
    QTemporaryDir roots;
    GeneratedLibraries libraries(roots.path(), "USB", 10000, 2);
    GeneratedLibraries* few = &libraries;
    // The first batch of rows hands the interruption to another thread and
    // waits until it is made, while the statement still runs.
    struct InterruptOnFirstRows : TrackCollectionChangeObserverInterface {
        DatabaseInterruptor interruptor;
        void onTrackCollectionTracksInserted(std::shared_ptr<TrackCollection>, int first, int) override
        {
            if (first == 0)
                std::thread([this] { interruptor.interrupt(); }).join();
        }
    };
    auto observer = std::make_shared<InterruptOnFirstRows>();
    const auto result = few->newCollection();
    result->addTrackCollectionObserver(observer);
    few->librarian->getAllTrackContainingText({}, {}, AllDatabaseTypes, result, observer->interruptor);
    EXPECT_TRUE(observer->interruptor.wasInterrupted());
    EXPECT_FALSE(result->isComplete());
    EXPECT_LT(result->size(), static_cast<std::size_t>(kTracks));
    bool logged = false;
    for (const auto& entry : few->log.entries()) {
        EXPECT_LT(entry.level, LoggingObject::Warning) << entry.text;
        logged = logged || entry.text == "Track::findAllContainingTextWithOrderGetUniversalIds was interrupted";
    }
    EXPECT_TRUE(logged);
}

} // namespace facadetest
