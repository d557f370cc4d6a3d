// Importing a list of another database as a list of a library: the tracks
// brought into the library, the list recreated with them in the source order.
#include "importfixture.h"

#include "libjobs/imports/importlistaslistjob.h"
#include "libjobs/imports/transfertrackstomaindatabasejob.h"

#include "library/preferences/librarypreferences.h"

#include "state/statemap.h"
#include "state/translator.h"
#include "state/translators/int64arraytranslator.h"
#include "state/translators/twostatetranslator.h"

#include "testsupport/logcapture.h"
#include "testsupport/pumpuntil.h"

#include <QSharedPointer>

#include <atomic>
#include <chrono>
#include <memory>
#include <vector>

namespace
{

using namespace importtest;
using libjobstest::DriveRecorder;
using libjobstest::RecordingSink;

std::vector<std::string> names(const std::string& folder, const std::vector<std::string>& files)
{
    std::vector<std::string> paths;
    for (const std::string& file : files)
        paths.push_back(folder + "/" + file);
    return paths;
}

// Notes whether the librarian's import-running flag was set during the run,
// and asks the job to abort after a number of imported tracks.
class WatchingSink : public RecordingSink
{
public:
    WatchingSink(librarian::Librarian& library, int abortAfter)
        : m_library(library)
        , m_abortAfter(abortAfter)
    {
    }
    void setProgressMessage(const ThreadWeaver::JobPointer& job, const QString& message) override
    {
        RecordingSink::setProgressMessage(job, message);
        m_sawImportRunning = m_sawImportRunning || m_library.isImportRunning();
        if (++m_messages == m_abortAfter)
            job->requestAbort();
    }
    bool sawImportRunning() const { return m_sawImportRunning; }

private:
    librarian::Librarian& m_library;
    const int m_abortAfter;
    int m_messages = 0;
    std::atomic<bool> m_sawImportRunning { false };
};

class ImportListAsListJobTest : public ImportTest
{
protected:
    QSharedPointer<ImportListAsListJob> makeJob(const std::shared_ptr<librarian::List>& source,
        librarian::EListType type, std::vector<std::string> path = {},
        std::shared_ptr<librarian::Database> destination = nullptr)
    {
        auto job = QSharedPointer<ImportListAsListJob>::create(nullptr, noPreferences, librarian,
            destination ? destination : mainLibrary, source, librarian::createListDefaultOrder(), type, std::move(path),
            InsertListOptions::Into);
        job->setProgressInterface(&sink);
        job->setResourceLockInterface(&drives);
        return job;
    }
    // Without a state map no analysis is asked for.
    const LibraryPreferences noPreferences { nullptr };
    WatchingSink sink { *librarian, -1 };
    DriveRecorder drives;
};

TEST_F(ImportListAsListJobTest, ADrivePlaylistImportedAsACrateKeepsItsOrder)
{
    const std::vector<long long> ids = store(driveLibrary,
        names(drive(), { "a.mp3", "b.mp3", "c.mp3", "d.mp3", "e.mp3", "f.mp3", "g.mp3", "h.mp3", "i.mp3", "j.mp3" }));
    const std::vector<long long> order { ids[4], ids[9], ids[0], ids[7], ids[2], ids[5], ids[1], ids[8], ids[3],
        ids[6] };
    const auto source = playlist(driveLibrary, { "Gigs", "Friday" }, order);
    auto job = makeJob(source, librarian::Crate);
    run(job);

    EXPECT_EQ(job->status(), ThreadWeaver::JobInterface::Status_Success);
    // The tracks stay where they are; the crate holds them where they live.
    EXPECT_EQ(sql(driveFile("m.db"), "SELECT count(*) FROM Track"), "10");
    EXPECT_EQ(entries(driveFile("m.db"), librarian::Crate, "Friday;"),
        "e.mp3,j.mp3,a.mp3,h.mp3,c.mp3,f.mp3,b.mp3,i.mp3,d.mp3,g.mp3");
    EXPECT_EQ(sink.messages().first(), "9 tracks remaining");
    EXPECT_EQ(sink.messages().last(), "0 tracks remaining");
    const std::vector<float> progress = sink.progress();
    ASSERT_GE(progress.size(), 2u);
    EXPECT_FLOAT_EQ(progress[progress.size() - 2], 0.9f);
    EXPECT_EQ(progress.back(), 1.0f);
    EXPECT_TRUE(sink.sawImportRunning());
    EXPECT_FALSE(librarian->isImportRunning());
    EXPECT_EQ(drives.calls().count("use " + ulvoUtils::path::getRootFromPath(QString::fromStdString(drive()))), 1);
}

TEST_F(ImportListAsListJobTest, TracksThatFailToMoveAreLeftOutAndTheProgressSkipsThem)
{
    const std::vector<long long> ids = store(foreign(),
        names(m_folder.path().toStdString() + "/Music",
            { "t0.mp3", "t1.mp3", "fail2.mp3", "t3.mp3", "t4.mp3", "t5.mp3", "fail6.mp3", "t7.mp3", "t8.mp3",
                "t9.mp3" }));
    const auto source = playlist(foreign(), { "Mirrored" }, ids);
    ASSERT_EQ(sql(mainFile("m.db"),
                  "CREATE TRIGGER refuse BEFORE INSERT ON Track WHEN NEW.filename LIKE 'fail%' "
                  "BEGIN SELECT RAISE(ABORT, 'refused'); END; SELECT 'made';"),
        "made");
    auto job = makeJob(source, librarian::Playlist);
    const testsupport::LogCapture log;
    run(job);

    // The others are imported and listed; the job still ends Failed.
    EXPECT_EQ(job->status(), ThreadWeaver::JobInterface::Status_Failed);
    EXPECT_EQ(job->error(), R"({"message":"2 tracks could not be moved","title":"Importing tracks"})");
    EXPECT_EQ(log.count(QStringLiteral("Failed to move track to normal database (error code: ")), 2);
    const std::vector<float> progress = sink.progress();
    ASSERT_GE(progress.size(), 3u);
    EXPECT_NEAR(progress[progress.size() - 3], 0.72f, 1e-5f);
    EXPECT_FLOAT_EQ(progress[progress.size() - 2], 0.9f);
    EXPECT_EQ(progress.back(), 1.0f);
    EXPECT_EQ(sink.messages().last(), "2 tracks remaining");
    EXPECT_EQ(entries(mainFile("m.db"), librarian::Playlist, "Mirrored;"),
        "t0.mp3,t1.mp3,t3.mp3,t4.mp3,t5.mp3,t7.mp3,t8.mp3,t9.mp3");
}

TEST_F(ImportListAsListJobTest, AnAbortDuringTheTransferStillCreatesTheListWithTheTracksSoFar)
{
    const std::vector<long long> ids = store(foreign(),
        names(
            m_folder.path().toStdString() + "/Music", { "t0.mp3", "t1.mp3", "t2.mp3", "t3.mp3", "t4.mp3", "t5.mp3" }));
    const auto source = playlist(foreign(), { "Mirrored" }, ids);
    WatchingSink aborting(*librarian, 3);
    auto job = makeJob(source, librarian::Playlist, { "Imports" });
    job->setProgressInterface(&aborting);
    run(job);

    EXPECT_EQ(job->status(), ThreadWeaver::JobInterface::Status_Aborted);
    EXPECT_EQ(entries(mainFile("m.db"), librarian::Playlist, "Imports;Mirrored;"), "t0.mp3,t1.mp3,t2.mp3");
    EXPECT_EQ(aborting.progress().back(), 1.0f);
    EXPECT_FALSE(librarian->isImportRunning());
}

TEST_F(ImportListAsListJobTest, WithoutAListCopierTheJobFails)
{
    const std::vector<long long> ids = store(driveLibrary, names(drive(), { "a.mp3" }));
    const auto source = playlist(driveLibrary, { "Set" }, ids);
    const auto unbound = std::make_shared<librarian::List>();
    struct Case {
        const char* name;
        std::shared_ptr<librarian::List> source;
        std::shared_ptr<librarian::Database> destination;
    };
    const Case cases[] = {
        { "no destination", source, nullptr },
        { "no source", nullptr, mainLibrary },
        { "a source without database", unbound, mainLibrary },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto job
            = QSharedPointer<ImportListAsListJob>::create(nullptr, noPreferences, librarian, c.destination, c.source,
                librarian::TrackOrdering(), librarian::Crate, std::vector<std::string>(), InsertListOptions::Into);
        const testsupport::LogCapture log;
        run(job);
        EXPECT_EQ(job->status(), ThreadWeaver::JobInterface::Status_Failed);
        EXPECT_TRUE(log.contains(QStringLiteral("Failed to create list copier")));
        EXPECT_FALSE(librarian->isImportRunning());
    }
    EXPECT_EQ(sql(mainFile("m.db"), "SELECT count(*) FROM List WHERE type = 4"), "0");
}

// A list whose entries cannot be read is not copied as an empty list: the
// job fails with its reason and makes nothing; an empty list is copied empty.
TEST_F(ImportListAsListJobTest, AListWhoseEntriesCannotBeReadFailsAndMakesNothing)
{
    const auto empty = playlist(driveLibrary, { "Empty" }, {});
    auto copied = makeJob(empty, librarian::Playlist);
    run(copied);
    EXPECT_EQ(copied->status(), ThreadWeaver::JobInterface::Status_Success);
    EXPECT_EQ(sql(mainFile("m.db"), "SELECT count(*) FROM List WHERE type = 1 AND path = 'Empty;'"), "1");

    const std::vector<long long> ids = store(driveLibrary, names(drive(), { "a.mp3", "b.mp3" }));
    const auto source = playlist(driveLibrary, { "Set" }, ids);
    // The entries' table is gone from the drive's library after the list was found.
    ASSERT_EQ(sql(driveFile("m.db"), "ALTER TABLE ListTrackList RENAME TO Gone; SELECT 'gone';"), "gone");
    auto job = makeJob(source, librarian::Playlist);
    run(job);
    EXPECT_EQ(job->status(), ThreadWeaver::JobInterface::Status_Failed);
    EXPECT_EQ(job->error(), R"({"message":"The list's tracks could not be read","title":"Importing a list"})");
    EXPECT_EQ(sql(mainFile("m.db"), "SELECT count(*) FROM List WHERE type = 1 AND path = 'Set;'"), "0");
    EXPECT_FALSE(librarian->isImportRunning());
}

TEST_F(ImportListAsListJobTest, TitlesReachTheLibraryAsTheyAre)
{
    const std::string music = m_folder.path().toStdString() + "/Music";
    const std::vector<long long> ids = store(foreign(), names(music, { "a;b.mp3", "it's \"50%\".mp3" }));
    const std::string title = "Rock 'n' \"Roll\" 100% -- x";
    const auto source = playlist(foreign(), { title }, ids);
    auto job = makeJob(source, librarian::Playlist);
    run(job);

    EXPECT_EQ(job->status(), ThreadWeaver::JobInterface::Status_Success);
    EXPECT_EQ(sql(mainFile("m.db"), "SELECT title FROM List WHERE type = 1"), title);
    EXPECT_EQ(sql(mainFile("m.db"), "SELECT group_concat(filename, '|') FROM Track"), "a;b.mp3|it's \"50%\".mp3");
}

TEST_F(ImportListAsListJobTest, TheTransferAsksForTheAnalysisOfTheLibrarysUnanalysedTracks)
{
    ulvo::refptr<StateMap> map(new StateMap(new TranslatorFactory, nullptr, true));
    map->captureIdleThreadId();
    const LibraryPreferences preferences(map.get());
    preferences.property(LibraryPreference::AutoAnalysis)
        ->replace(TwoStateTranslator::createInitialState(true, false, "Off", "On", true), true);
    const char* const request = "/Client/Librarian/Analyzer/AddTrackToAnalysisQueue";
    map->registerProperty(request, Int64ArrayTranslator::createInitialState(), false);

    const std::string music = m_folder.path().toStdString() + "/Music";
    const long long analysed = store(mirror(), names(music, { "done.mp3" }), true).front();
    const long long fresh = store(mirror(), names(music, { "new.mp3" })).front();
    const long long held = store(mainLibrary, names(music, { "held.mp3" })).front();
    auto job = QSharedPointer<TransferTracksToMainDatabaseJob>::create(
        map.get(), preferences, librarian, std::vector<long long> { analysed, 424242, fresh, held });
    RecordingSink progress;
    job->setProgressInterface(&progress);
    run(job);

    EXPECT_EQ(
        sql(mainFile("m.db"), "SELECT group_concat(filename, ',') FROM (SELECT filename FROM Track ORDER BY filename)"),
        "done.mp3,held.mp3,new.mp3");
    const auto moved = librarian->findTrackByPath(music + "/new.mp3");
    ASSERT_TRUE(moved);
    QVector<int64_t> asked;
    ASSERT_TRUE(testsupport::pumpUntil(
        [&] {
            asked = Int64ArrayTranslator::getArrayFromState(map->getProperty(request)->state());
            return !asked.isEmpty();
        },
        std::chrono::seconds(30)));
    EXPECT_EQ(asked, (QVector<int64_t> { moved->getUniversalId(), held }));
    EXPECT_EQ(progress.messages(), (QStringList { "3 remaining", "2 remaining", "1 remaining" }));
}

} // namespace
