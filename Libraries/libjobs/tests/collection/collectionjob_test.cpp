// The collection job: its settings (validity, equality, reuse as a base),
// crates, lists, re-sorted file listings and searches that narrow an
// earlier result, on a real drive library.

#include "libjobsfixture.h"

#include "libjobs/collection/collectionjob.h"

#include "librarian/facade/device.h"
#include "librarian/facade/trackcollection.h"
#include "librarian/lists/list.h"

#include "testsupport/logcapture.h"

#include <QLoggingCategory>

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

namespace
{

using librarian::FilterValues;
using librarian::TrackCollection;
using Status = ThreadWeaver::JobInterface::Status;

// Every statement run on the connections opened while it lives.
class StatementTrace
{
public:
    StatementTrace()
    {
        std::lock_guard<std::mutex> lock(mutex());
        texts().clear();
        sqlite3_auto_extension(reinterpret_cast<void (*)()>(&StatementTrace::attach));
    }
    ~StatementTrace() { sqlite3_reset_auto_extension(); }
    StatementTrace(const StatementTrace&) = delete;
    StatementTrace& operator=(const StatementTrace&) = delete;

    void clear()
    {
        std::lock_guard<std::mutex> lock(mutex());
        texts().clear();
    }
    // The statements that contain `part`; the schema look-ups a connection
    // opened meanwhile makes (the schema table, pragmas) read no tracks or
    // lists and are left out.
    std::vector<std::string> containing(const std::string& part) const
    {
        std::lock_guard<std::mutex> lock(mutex());
        std::vector<std::string> found;
        std::copy_if(texts().begin(), texts().end(), std::back_inserter(found),
            [&](const std::string& text) { return text.find(part) != std::string::npos && !readsTheSchema(text); });
        return found;
    }

private:
    static bool readsTheSchema(const std::string& text)
    {
        for (const char* mark : { "sqlite_master", "pragma_", "PRAGMA" })
            if (text.find(mark) != std::string::npos)
                return true;
        return false;
    }
    static int attach(sqlite3* db, const char**, const void*)
    {
        sqlite3_trace_v2(db, SQLITE_TRACE_STMT, &StatementTrace::traced, nullptr);
        return SQLITE_OK;
    }
    static int traced(unsigned, void*, void*, void* sql)
    {
        std::lock_guard<std::mutex> lock(mutex());
        texts().emplace_back(static_cast<const char*>(sql));
        return 0;
    }
    static std::mutex& mutex()
    {
        static std::mutex m;
        return m;
    }
    static std::vector<std::string>& texts()
    {
        static std::vector<std::string> t;
        return t;
    }
};

class CollectionJobTest : public libjobstest::DriveLibraryTest
{
protected:
    // Installed before the library opens its connections.
    StatementTrace trace;

    // Tracks whose file names carry the words; ids in the order given.
    std::vector<long long> named(const std::vector<std::string>& names)
    {
        std::vector<long long> ids;
        for (const std::string& name : names)
            ids.push_back(addTrack(name, false)->getUniversalId());
        return ids;
    }

    CollectionJob::Settings settingsFor(librarian::ETrackCollectionType type) const
    {
        CollectionJob::Settings settings;
        settings.librarian = librarian;
        settings.trackCollectionType = type;
        settings.databaseType = librarian::NormalDatabase;
        settings.ordering = { { librarian::TrackColumnFilename, librarian::OrderAscending } };
        settings.resultCollection = newCollection(type);
        return settings;
    }
    std::shared_ptr<TrackCollection> newCollection(librarian::ETrackCollectionType type) const
    {
        return TrackCollection::createTrackCollectionAndRegisterAtLibrarian(*librarian, type, true);
    }

    // Runs a job of the settings; its settings copy afterwards.
    CollectionJob::Settings run(const CollectionJob::Settings& settings, Status& status, QStringList* drives = nullptr)
    {
        auto* job = new CollectionJob(settings);
        const ThreadWeaver::JobPointer pointer(job);
        libjobstest::DriveRecorder recorder;
        job->setResourceLockInterface(&recorder);
        runAll({ pointer });
        status = pointer->status();
        if (drives)
            *drives = recorder.calls();
        return job->settings();
    }

    std::shared_ptr<librarian::List> playlist(const std::string& title, const std::vector<long long>& ids)
    {
        librarian::List list;
        std::vector<std::string> path { title };
        EXPECT_EQ(librarian->createList(librarian::Playlist, database, path, false, list, false), librarian::Ok);
        for (const long long id : ids)
            EXPECT_EQ(librarian->addTrackByUniversalIdToPlaylistWithListPath(id, path, librarian::NormalDatabase),
                librarian::Ok);
        const std::vector<std::shared_ptr<librarian::List>> lists
            = librarian->getDeviceByPath(drive())->getLists(librarian::Playlist, librarian::NormalDatabase);
        for (const auto& found : lists)
            if (found->getTitle() == title)
                return found;
        ADD_FAILURE() << "no playlist " << title;
        return nullptr;
    }

    void crate(const std::vector<std::string>& path, const std::vector<long long>& ids)
    {
        librarian::List list;
        std::vector<std::string> created = path;
        ASSERT_EQ(librarian->createList(librarian::Crate, database, created, false, list, false), librarian::Ok);
        ASSERT_EQ(librarian->addTracksToCrateWithListPath(ids, path, librarian::NormalDatabase, -1), librarian::Ok);
    }
};

struct SettingsCase {
    const char* name;
    std::function<void(CollectionJob::Settings&)> change;
    bool valid;
    bool equalToDefaultWithType;
};

TEST(CollectionJobSettings, ValidityAndEquality)
{
    const auto device = std::make_shared<librarian::Device>("/a", false);
    const auto otherDevice = std::make_shared<librarian::Device>("/a", false);
    librarian::Librarian library;
    const auto collection = TrackCollection::createTrackCollectionAndRegisterAtLibrarian(
        library, librarian::TrackCollectionPlaylist, false);

    CollectionJob::Settings base;
    EXPECT_FALSE(base.isValid());
    EXPECT_EQ(base.listId, -1);
    EXPECT_EQ(base.trackCollectionType, librarian::TrackCollectionNone);
    base.trackCollectionType = librarian::TrackCollectionPlaylist;
    base.databaseType = librarian::NormalDatabase;
    base.searchColumns = { librarian::TrackColumnTitle, librarian::TrackColumnArtist };
    base.device = device;

    const std::vector<SettingsCase> cases {
        { "as it is", [](auto&) {}, true, true },
        { "no type", [](auto& s) { s.trackCollectionType = librarian::TrackCollectionNone; }, false, false },
        { "no database and no list", [](auto& s) { s.databaseType = static_cast<librarian::EDatabaseType>(0); }, false,
            false },
        { "a list id without database",
            [](auto& s) {
                s.databaseType = static_cast<librarian::EDatabaseType>(0);
                s.listId = 7;
            },
            true, false },
        { "another base collection", [&](auto& s) { s.baseCollection = collection; }, true, true },
        { "another result collection", [&](auto& s) { s.resultCollection = collection; }, true, true },
        { "another librarian", [](auto& s) { s.librarian = std::make_shared<librarian::Librarian>(); }, true, true },
        { "columns in another order",
            [](auto& s) {
                s.searchColumns = { librarian::TrackColumnArtist, librarian::TrackColumnTitle };
            },
            true, false },
        { "another search", [](auto& s) { s.searchString = QStringLiteral("abc"); }, true, false },
        { "another ordering",
            [](auto& s) {
                s.ordering = { { librarian::TrackColumnTitle, librarian::OrderDescending } };
            },
            true, false },
        { "another list type", [](auto& s) { s.listType = librarian::Crate; }, true, false },
        { "another list id", [](auto& s) { s.listId = 3; }, true, false },
        { "an equal but other device", [&](auto& s) { s.device = otherDevice; }, true, false },
        { "another database type", [](auto& s) { s.databaseType = librarian::SeratoDatabase; }, true, false },
        { "a filter",
            [](auto& s) { s.columnFilters.addFilterValue(librarian::TrackColumnGenre, std::string("House")); }, true,
            false },
        { "a crate path",
            [](auto& s) {
                s.listPath = QStringList { "A", "B" };
            },
            true, false },
    };
    for (const SettingsCase& c : cases) {
        CollectionJob::Settings changed = base;
        c.change(changed);
        EXPECT_EQ(changed.isValid(), c.valid) << c.name;
        EXPECT_EQ(changed == base, c.equalToDefaultWithType) << c.name;
        EXPECT_EQ(changed != base, !c.equalToDefaultWithType) << c.name;
    }
}

TEST(CollectionJobSettings, CanBeBaseFor)
{
    const std::vector<librarian::ETrackColumn> columns { librarian::TrackColumnTitle, librarian::TrackColumnArtist };
    FilterValues filters;
    filters.addFilterValue(librarian::TrackColumnGenre, std::string("House"));
    struct Case {
        const char* name;
        QString stored;
        QString asked;
        std::vector<librarian::ETrackColumn> columns;
        FilterValues filters;
        bool base;
    };
    const std::vector<Case> cases {
        { "longer text", "abc", "abcd", columns, filters, true },
        { "same text", "abc", "abc", columns, filters, true },
        { "shorter text", "abc", "ab", columns, filters, false },
        { "case differs", "Abc", "abcd", columns, filters, false },
        { "empty stored text", "", "anything", columns, filters, true },
        { "empty asked text, empty stored", "", "", columns, filters, true },
        { "empty asked text", "abc", "", columns, filters, false },
        { "other columns", "abc", "abcd", { librarian::TrackColumnTitle }, filters, false },
        { "columns reordered", "abc", "abcd", { librarian::TrackColumnArtist, librarian::TrackColumnTitle }, filters,
            false },
        { "other filters", "abc", "abcd", columns, FilterValues(), false },
    };
    for (const Case& c : cases) {
        CollectionJob::Settings settings;
        settings.searchString = c.stored;
        settings.searchColumns = columns;
        settings.columnFilters = filters;
        EXPECT_EQ(settings.canBeBaseFor(c.asked, c.columns, c.filters), c.base) << c.name;
    }
}

TEST(CollectionJobSettings, SearchWordsAreSplitAtSpaces)
{
    CollectionJob::Settings settings;
    settings.searchString = QStringLiteral("  deep   house ");
    EXPECT_EQ(settings.searchWords(), (std::vector<std::string> { "deep", "house" }));
    settings.searchString = QStringLiteral("   ");
    EXPECT_TRUE(settings.searchWords().empty());
}

TEST_F(CollectionJobTest, PlaylistInItsOrderAndLogsItsTime)
{
    const auto ids = named({ "b.mp3", "a.mp3", "c.mp3" });
    const auto list = playlist("Set", { ids[2], ids[0], ids[1] });
    ASSERT_TRUE(list);
    CollectionJob::Settings settings = settingsFor(librarian::TrackCollectionPlaylist);
    settings.listType = librarian::Playlist;
    settings.listId = list->getUniqueId();
    settings.ordering = { { librarian::TrackColumnPlaylistPosition, librarian::OrderAscending } };

    QLoggingCategory::setFilterRules(QStringLiteral("ulvo.vantor.database.collector.debug=true"));
    const testsupport::LogCapture log;
    Status status {};
    QStringList drives;
    const CollectionJob::Settings done = run(settings, status, &drives);
    QLoggingCategory::setFilterRules(QString());

    EXPECT_EQ(status, Status::Status_Success);
    ASSERT_TRUE(done.resultCollection);
    EXPECT_EQ(done.resultCollection, settings.resultCollection);
    EXPECT_TRUE(done.resultCollection->isComplete());
    EXPECT_EQ(done.resultCollection->getData(), (std::vector<long long> { ids[2], ids[0], ids[1] }));
    EXPECT_EQ(drives, QStringList { "use all" });
    EXPECT_EQ(log.count(QStringLiteral("ulvo.vantor.database.collector: CollectionJob took")), 1);
    EXPECT_TRUE(log.contains(QStringLiteral("Final track collection size: 3")));
}

// A list that is gone fails the job (an aborted one would leave the browser
// waiting for a result that never comes).
TEST_F(CollectionJobTest, MissingListFailsWithAWarning)
{
    CollectionJob::Settings settings = settingsFor(librarian::TrackCollectionPlaylist);
    settings.listId = 4711;
    const testsupport::LogCapture log;
    Status status {};
    run(settings, status);
    EXPECT_EQ(status, Status::Status_Failed);
    EXPECT_TRUE(log.contains(QStringLiteral("Failed to find the list with the unique id 4711")));
    EXPECT_FALSE(log.contains(QStringLiteral("Failed to retrieve")));
}

TEST_F(CollectionJobTest, NarrowingSearchReadsNoListAgain)
{
    const auto ids = named({ "abc one.mp3", "abcd two.mp3", "xyz.mp3", "abcd three.mp3" });
    const auto list = playlist("Set", ids);
    ASSERT_TRUE(list);
    trace.clear();

    CollectionJob::Settings first = settingsFor(static_cast<librarian::ETrackCollectionType>(
        librarian::TrackCollectionPlaylist | CollectionJob::kSearchCollection));
    first.listType = librarian::Playlist;
    first.listId = list->getUniqueId();
    first.searchString = QStringLiteral("abc");
    Status status {};
    const CollectionJob::Settings abc = run(first, status);
    ASSERT_EQ(status, Status::Status_Success);
    EXPECT_EQ(abc.resultCollection->getData(), (std::vector<long long> { ids[0], ids[3], ids[1] }));
    EXPECT_FALSE(trace.containing("ListTrackList").empty());
    // The playlist's search keeps its list and the entries' play-order ids.
    ASSERT_TRUE(abc.resultCollection->getList());
    EXPECT_EQ(abc.resultCollection->getList()->getUniqueId(), list->getUniqueId());
    ASSERT_EQ(abc.resultCollection->getOrderList().size(), 3u);
    EXPECT_EQ(abc.resultCollection->getOrderList()[1].universalId, ids[3]);
    EXPECT_NE(abc.resultCollection->getPlayOrderIdOfTrackAt(1), -1);

    ASSERT_TRUE(abc.canBeBaseFor(QStringLiteral("abcd"), abc.searchColumns, abc.columnFilters));
    CollectionJob::Settings second = abc;
    second.searchString = QStringLiteral("abcd");
    second.baseCollection = abc.resultCollection;
    second.resultCollection = newCollection(second.trackCollectionType);
    trace.clear();
    const CollectionJob::Settings abcd = run(second, status);
    EXPECT_EQ(status, Status::Status_Success);
    EXPECT_EQ(abcd.resultCollection->getData(), (std::vector<long long> { ids[3], ids[1] }));
    EXPECT_EQ(abcd.resultCollection->getPlayOrderIdOfTrackAt(0), abc.resultCollection->getPlayOrderIdOfTrackAt(1));
    EXPECT_TRUE(trace.containing("ListTrackList").empty()) << trace.containing("ListTrackList").front();
    // The earlier result is left as it was.
    EXPECT_EQ(abc.resultCollection->size(), 3u);
}

TEST_F(CollectionJobTest, SearchWordsAreBoundAndSpacesAreNoSearch)
{
    const auto ids = named({ "it's 100%.mp3", "other.mp3" });
    const auto list = playlist("Set", ids);
    ASSERT_TRUE(list);
    CollectionJob::Settings settings = settingsFor(static_cast<librarian::ETrackCollectionType>(
        librarian::TrackCollectionPlaylist | CollectionJob::kSearchCollection));
    settings.listId = list->getUniqueId();

    trace.clear();
    settings.searchString = QStringLiteral("it's 100%");
    Status status {};
    CollectionJob::Settings done = run(settings, status);
    EXPECT_EQ(status, Status::Status_Success);
    EXPECT_EQ(done.resultCollection->getData(), (std::vector<long long> { ids[0] }));
    EXPECT_TRUE(trace.containing("it's").empty());
    EXPECT_TRUE(trace.containing("100%").empty());

    settings.searchString = QStringLiteral("   ");
    settings.resultCollection = newCollection(settings.trackCollectionType);
    done = run(settings, status);
    EXPECT_EQ(status, Status::Status_Success);
    EXPECT_EQ(done.resultCollection->size(), 2u);
}

TEST_F(CollectionJobTest, CrateByPathOfEveryDevice)
{
    const auto ids = named({ "b.mp3", "a.mp3", "c.mp3" });
    crate({ "House", "Deep" }, { ids[0], ids[1] });
    CollectionJob::Settings settings = settingsFor(librarian::TrackCollectionCrate);
    settings.listType = librarian::Crate;
    settings.listPath = QStringList { "House", "Deep" };

    trace.clear();
    Status status {};
    const CollectionJob::Settings done = run(settings, status);
    EXPECT_EQ(status, Status::Status_Success);
    EXPECT_TRUE(done.resultCollection->isComplete());
    EXPECT_EQ(done.resultCollection->getData(), (std::vector<long long> { ids[1], ids[0] }));
    EXPECT_EQ(done.resultCollection->getTrackCollectionType(), librarian::TrackCollectionCrate);
    EXPECT_TRUE(trace.containing("Deep").empty());
}

// A crate search whose base is not complete reads the crate anew while the
// browser shows the result (and reads its type on the main thread): the job
// leaves the shown collection's type alone and hands the crate's type back
// with the result.
TEST_F(CollectionJobTest, ACrateSearchHandsTheTypeBackWithTheResult)
{
    const auto ids = named({ "abc one.mp3", "abc two.mp3", "xyz.mp3" });
    crate({ "House" }, ids);
    CollectionJob::Settings settings = settingsFor(librarian::TrackCollectionCrate);
    settings.listType = librarian::Crate;
    settings.listPath = QStringList { "House" };
    settings.searchString = QStringLiteral("abc");
    settings.baseCollection = newCollection(librarian::TrackCollectionCrate);
    // As the browser shows a search: the search bit on.
    const auto shownType = static_cast<librarian::ETrackCollectionType>(
        librarian::TrackCollectionCrate | librarian::TrackCollectionModifiedTracks);
    settings.resultCollection = newCollection(shownType);
    const std::shared_ptr<TrackCollection> shown = settings.resultCollection;

    Status status {};
    CollectionJob::Settings done;
    std::atomic<bool> ended { false };
    std::thread worker([&] {
        done = run(settings, status);
        ended.store(true, std::memory_order_release);
    });
    // The main thread reads the shown type meanwhile, as the browser's checks do.
    bool keptItsType = true;
    while (!ended.load(std::memory_order_acquire))
        keptItsType = keptItsType && shown->getTrackCollectionType() == shownType;
    worker.join();
    EXPECT_EQ(status, Status::Status_Success);
    EXPECT_TRUE(keptItsType);
    EXPECT_EQ(shown->getTrackCollectionType(), shownType) << "the job wrote no type into the shown collection";
    EXPECT_EQ(done.resultCollection, shown);
    EXPECT_EQ(done.resultCollectionType, librarian::TrackCollectionCrate);
    EXPECT_EQ(done.resultCollection->getData(), (std::vector<long long> { ids[0], ids[1] }));
}

TEST_F(CollectionJobTest, CrateOfDriveWithoutLibraryIsEmptyAndComplete)
{
    QDir(m_roots.path()).mkpath(QStringLiteral("Bare"));
    const auto bare = librarian->addDevice(m_roots.path().toStdString() + "/Bare");
    ASSERT_TRUE(bare);
    CollectionJob::Settings settings = settingsFor(librarian::TrackCollectionCrate);
    settings.device = bare;
    settings.listPath = QStringList { "House" };
    Status status {};
    QStringList drives;
    const CollectionJob::Settings done = run(settings, status, &drives);
    EXPECT_EQ(status, Status::Status_Success);
    EXPECT_TRUE(done.resultCollection->isComplete());
    EXPECT_EQ(done.resultCollection->size(), 0u);
    EXPECT_EQ(drives, QStringList { "use " + QString::fromStdString(bare->getPath()) });
}

TEST_F(CollectionJobTest, SeratoCrateOfDriveIsEmptyAndComplete)
{
    const auto ids = named({ "abc.mp3" });
    crate({ "House" }, ids);
    for (const QString& search : { QString(), QStringLiteral("abc") }) {
        CollectionJob::Settings settings = settingsFor(static_cast<librarian::ETrackCollectionType>(
            librarian::TrackCollectionCrate | CollectionJob::kSearchCollection));
        settings.device = librarian->getDeviceByPath(drive());
        settings.databaseType = librarian::SeratoDatabase;
        settings.listPath = QStringList { "House" };
        settings.searchString = search;
        const testsupport::LogCapture log;
        Status status {};
        const CollectionJob::Settings done = run(settings, status);
        EXPECT_TRUE(log.contains(QStringLiteral("INVALIDDDDD"))) << search.toStdString();
        EXPECT_EQ(status, Status::Status_Success) << search.toStdString();
        ASSERT_TRUE(done.resultCollection);
        EXPECT_TRUE(done.resultCollection->isComplete());
        EXPECT_EQ(done.resultCollection->size(), 0u);
    }
}

TEST_F(CollectionJobTest, FileListingIsSortedOnlyWhenTheOrderChanges)
{
    const auto ids = named({ "b.mp3", "a.mp3", "c.mp3" });
    const librarian::TrackOrdering byName { { librarian::TrackColumnFilename, librarian::OrderAscending } };
    auto listing = newCollection(librarian::TrackCollectionFilesystem);
    ASSERT_EQ(listing->appendTracksByUniversalId(ids, false, false), librarian::Ok);
    listing->setOrdering(byName);
    ASSERT_EQ(listing->setComplete(true, librarian::DatabaseInterruptor()), librarian::Ok);

    CollectionJob::Settings settings = settingsFor(librarian::TrackCollectionFilesystem);
    settings.baseCollection = listing;
    settings.ordering = byName;
    trace.clear();
    Status status {};
    QStringList drives;
    CollectionJob::Settings done = run(settings, status, &drives);
    EXPECT_EQ(done.resultCollection->size(), 0u);
    // A connection opened meanwhile (the search index reading the library)
    // reads its schema in order, which the trace leaves out: no track is sorted.
    EXPECT_TRUE(trace.containing("ORDER BY").empty()) << trace.containing("ORDER BY").front();
    EXPECT_TRUE(drives.isEmpty());

    settings.ordering = { { librarian::TrackColumnFilename, librarian::OrderDescending } };
    done = run(settings, status);
    EXPECT_EQ(status, Status::Status_Success);
    EXPECT_EQ(done.resultCollection->getData(), (std::vector<long long> { ids[2], ids[0], ids[1] }));
    EXPECT_EQ(listing->getData(), ids);
}

TEST_F(CollectionJobTest, AbortInterruptsAndEndsAborted)
{
    const auto ids = named({ "a.mp3" });
    crate({ "House" }, ids);
    CollectionJob::Settings settings = settingsFor(librarian::TrackCollectionCrate);
    settings.listPath = QStringList { "House" };
    auto* job = new CollectionJob(settings);
    const ThreadWeaver::JobPointer pointer(job);
    job->requestAbort();
    runAll({ pointer });
    EXPECT_EQ(pointer->status(), Status::Status_Aborted);
    EXPECT_FALSE(job->settings().resultCollection->isComplete());
}

} // namespace
