// The foreign libraries' controllers on a real state tree and job controller:
// paths, held-back requests, the jobs' start and end, aborts and the one
// Serato import at a time.
#include "itunesfixture.h"

#include "foreign/itunescontroller.h"
#include "foreign/rekordboxcontroller.h"
#include "foreign/seratocontroller.h"
#include "foreign/traktorcontroller.h"

#include "library/librarycontrol/librariancollectioncontroller.h"
#include "library/models/abstractcollectioncontroller.h"

#include "jobs/framework/jobcontroller.h"

#include "state/statenode.h"
#include "state/translators/stringlisttranslator.h"
#include "state/translators/stringtranslator.h"
#include "state/translators/twostatetranslator.h"

#include "testsupport/pumpuntil.h"
#include "testsupport/sox.h"

#include <QSignalSpy>

#include <atomic>
#include <chrono>
#include <thread>
#include <type_traits>

namespace
{

using namespace std::chrono_literals;

// What the jobs of one test share.
struct GateState {
    std::atomic<int> running { 0 };
    std::atomic<int> maxRunning { 0 };
    std::atomic<int> runs { 0 };
    std::atomic<bool> release { false };
    // The job runs on after an abort request (until released).
    bool ignoreAbort = false;
};

// Runs until released or aborted.
class GateJob : public Job
{
public:
    explicit GateJob(std::shared_ptr<GateState> state)
        : m_state(std::move(state))
    {
    }

protected:
    void run(ThreadWeaver::JobPointer self, ThreadWeaver::Thread*) override
    {
        ++m_state->runs;
        const int running = ++m_state->running;
        for (int seen = m_state->maxRunning.load();
             running > seen && !m_state->maxRunning.compare_exchange_weak(seen, running);)
            ;
        while (!m_state->release.load() && (m_state->ignoreAbort || !shouldAbort(self).load()))
            std::this_thread::sleep_for(2ms);
        --m_state->running;
        if (shouldAbort(self).load())
            setStatus(Status_Aborted);
    }

private:
    std::shared_ptr<GateState> m_state;
};

class ForeignControllerTest : public foreigntest::MirrorFixture
{
protected:
    void SetUp() override
    {
        MirrorFixture::SetUp();
        map->captureIdleThreadId();
        // No file chosen yet, iTunes's either.
        setString(ForeignPreference::ITunesLibraryXmlPath, QString());
        QObject::connect(jobs.get(), &JobController::jobStarted, [this](ThreadWeaver::JobPointer) { ++started; });
    }
    void TearDown() override
    {
        jobs->cancelAllJobs();
        testsupport::pumpUntil([this] { return !jobs->hasJobs(); }, 10s);
    }

    void setString(ForeignPreference preference, const QString& text)
    {
        qobject_cast<StringTranslator*>(preferences.property(preference)->translator().get())->setString(text);
    }
    // A file controller follows the fixture's preferences, handed over by key.
    template <class T, class... Args> ulvo::refptr<T> make(Args&&... args)
    {
        if constexpr (std::is_base_of_v<ForeignFileController, T>)
            return ulvo::refptr<T>(new T(librarianNode.get(), map.get(), preferences, types, librarian,
                ulvo::refptr<LibrarianCollectionController>(), ulvo::weakptr<JobController>(jobs)));
        else
            return ulvo::refptr<T>(new T(librarianNode.get(), map.get(), types, librarian, std::forward<Args>(args)...,
                ulvo::refptr<LibrarianCollectionController>(), ulvo::weakptr<JobController>(jobs)));
    }
    ulvo::refptr<SeratoController> makeSerato(const std::shared_ptr<GateState>& state)
    {
        auto serato = make<SeratoController>(std::shared_ptr<ulvoDeviceHotPlugger>());
        serato->setJobMaker([state](const QString&) { return std::make_unique<GateJob>(state); });
        return serato;
    }
    QString validLibrary(const QString& name) const { return writePlist(foreigntest::plist({}, nullptr), name); }

    // Handed to the file controllers by key, free-standing.
    const ForeignPreferences preferences { map.get() };
    ulvo::refptr<StateNode> client { new RefcountedStateNode(nullptr, "Client", map.get(), false) };
    ulvo::refptr<StateNode> librarianNode { new RefcountedStateNode(client.get(), "Librarian", map.get(), true) };
    ulvo::refptr<JobController> jobs { new JobController(nullptr, map.get()) };
    int started = 0;
};

TEST_F(ForeignControllerTest, TheFamilyHasItsNodesNamesAndDefaults)
{
    const auto iTunes = make<ITunesController>();
    const auto rekordBox = make<RekordBoxController>();
    const auto traktor = make<TraktorController>();
    const auto serato = make<SeratoController>(std::shared_ptr<ulvoDeviceHotPlugger>());
    EXPECT_EQ(iTunes->path(), "/Client/Librarian/iTunes");
    EXPECT_EQ(rekordBox->path(), "/Client/Librarian/rekordbox");
    EXPECT_EQ(traktor->path(), "/Client/Librarian/traktor");
    EXPECT_EQ(serato->path(), "/Client/Librarian/Serato");
    EXPECT_NE(map->findProperty("/Client/Librarian/Serato/StopRefreshing"), nullptr);
    EXPECT_EQ(ITunesController::kColumnSortingSettingsKey, "ColumnSortingITunesController");
    // The librarian controller finds them by name.
    for (QObject* object :
        std::initializer_list<QObject*> { iTunes.get(), rekordBox.get(), traktor.get(), serato.get() })
        EXPECT_FALSE(object
                         ->property(object == iTunes.get()   ? "isUpdatingITunesDatabase"
                                 : object == rekordBox.get() ? "isUpdatingRekordBoxDatabase"
                                 : object == traktor.get()   ? "isUpdatingTraktorDatabase"
                                                             : "isUpdatingSeratoDatabase")
                         .toBool());
    EXPECT_GE(iTunes->metaObject()->indexOfMethod("isWorkerUpdatingITunesDatabase()"), 0);
    EXPECT_GE(iTunes->metaObject()->indexOfMethod("setColumnSorting(ColumnSorting)"), 0);
    EXPECT_GE(serato->metaObject()->indexOfMethod("interruptSeratoDatabaseUpdate()"), 0);
}

TEST_F(ForeignControllerTest, TheFirstPathStartsNothingAndADifferentSecondStartsOneJob)
{
    const auto iTunes = make<ITunesController>();
    iTunes->allowStartOfWorker(true);
    QSignalSpy updating(iTunes.get(), &ITunesController::isUpdatingITunesDatabaseChanged);
    setString(ForeignPreference::ITunesLibraryXmlPath, validLibrary("a.xml"));
    testsupport::pumpFor(200ms);
    EXPECT_EQ(started, 0);
    // The same path once cleaned changes nothing.
    setString(ForeignPreference::ITunesLibraryXmlPath, folder.path() + "/./a.xml");
    testsupport::pumpFor(200ms);
    EXPECT_EQ(started, 0);
    setString(ForeignPreference::ITunesLibraryXmlPath, validLibrary("b.xml"));
    ASSERT_TRUE(testsupport::pumpUntil([&] { return updating.size() >= 2; }, 30s));
    EXPECT_EQ(started, 1);
    EXPECT_EQ(updating.at(0).at(0).toBool(), true);
    EXPECT_EQ(updating.at(1).at(0).toBool(), false);
    EXPECT_FALSE(iTunes->isWorkerUpdatingITunesDatabase());
    EXPECT_FALSE(iTunes->hasJob());
}

TEST_F(ForeignControllerTest, TheSecondFileNameIsTriedInTheSameFolder)
{
    const auto iTunes = make<ITunesController>();
    iTunes->allowStartOfWorker(true);
    setString(ForeignPreference::ITunesLibraryXmlPath, folder.file("iTunes Music Library.xml"));
    validLibrary("iTunes Library.xml");
    iTunes->updateITunesDatabase();
    EXPECT_TRUE(testsupport::pumpUntil([&] { return started == 1; }, 30s));
}

TEST_F(ForeignControllerTest, AMissingFileIsReportedOnceAndLeavesTheLoopIdle)
{
    const auto iTunes = make<ITunesController>();
    iTunes->allowStartOfWorker(true);
    QSignalSpy missing(iTunes.get(), &ITunesController::databaseFileNotFound);
    setString(ForeignPreference::ITunesLibraryXmlPath, folder.file("gone/first.xml"));
    setString(ForeignPreference::ITunesLibraryXmlPath, folder.file("gone/second.xml"));
    testsupport::pumpFor(2s);
    ASSERT_EQ(missing.size(), 1);
    EXPECT_EQ(missing.at(0).at(0).toString(), QDir::toNativeSeparators(folder.file("gone/second.xml")));
    EXPECT_EQ(started, 0);
}

TEST_F(ForeignControllerTest, AnUpdateBeforeWorkersAreAllowedRunsOnceAfterAndASeratoOneIsLost)
{
    const auto iTunes = make<ITunesController>();
    const auto state = std::make_shared<GateState>();
    state->release = true;
    const auto serato = makeSerato(state);
    setString(ForeignPreference::ITunesLibraryXmlPath, validLibrary("a.xml"));
    setString(ForeignPreference::ITunesLibraryXmlPath, validLibrary("b.xml"));
    iTunes->updateITunesDatabase();
    serato->updateSeratoDatabase();
    testsupport::pumpFor(300ms);
    EXPECT_EQ(started, 0);
    iTunes->allowStartOfWorker(true);
    serato->allowStartOfWorker(true);
    EXPECT_TRUE(testsupport::pumpUntil([&] { return started == 1 && !jobs->hasJobs(); }, 30s));
    testsupport::pumpFor(300ms);
    EXPECT_EQ(started, 1);
    EXPECT_EQ(state->runs.load(), 0);
}

TEST_F(ForeignControllerTest, StopRefreshingAbortsTheSeratoImportAndReadsOffAgain)
{
    const auto state = std::make_shared<GateState>();
    const auto serato = makeSerato(state);
    serato->allowStartOfWorker(true);
    QSignalSpy updating(serato.get(), &SeratoController::isUpdatingSeratoDatabaseChanged);
    serato->updateSeratoDatabase();
    ASSERT_TRUE(testsupport::pumpUntil([&] { return serato->isWorkerUpdatingSeratoDatabase(); }, 30s));
    auto* trigger = qobject_cast<TwoStateTranslator*>(
        map->findProperty("/Client/Librarian/Serato/StopRefreshing")->translator().get());
    ASSERT_NE(trigger, nullptr);
    trigger->toggle(true);
    EXPECT_TRUE(testsupport::pumpUntil([&] { return !serato->isWorkerUpdatingSeratoDatabase(); }, 30s));
    EXPECT_FALSE(trigger->state());
    EXPECT_EQ(updating.size(), 2);
    // With no job it only goes back off.
    trigger->toggle(true);
    EXPECT_FALSE(trigger->state());
}

TEST_F(ForeignControllerTest, TwoSeratoImportsNeverExecuteAtOnce)
{
    const auto state = std::make_shared<GateState>();
    state->ignoreAbort = true;
    const auto serato = makeSerato(state);
    serato->allowStartOfWorker(true);
    serato->updateSeratoDatabase();
    ASSERT_TRUE(testsupport::pumpUntil([&] { return state->runs.load() == 1; }, 30s));
    serato->updateSeratoDatabase();
    testsupport::pumpFor(300ms);
    EXPECT_EQ(state->runs.load(), 1);
    state->release = true;
    EXPECT_TRUE(testsupport::pumpUntil([&] { return state->runs.load() == 2 && !jobs->hasJobs(); }, 30s));
    EXPECT_EQ(state->maxRunning.load(), 1);
}

TEST_F(ForeignControllerTest, TheEndOfAnAbortedOlderJobLeavesTheNewerOneRunning)
{
    const auto first = std::make_shared<GateState>();
    const auto second = std::make_shared<GateState>();
    const auto traktor = make<TraktorController>();
    bool firstMade = false;
    traktor->setJobMaker([&](const QString&) -> std::unique_ptr<Job> {
        const bool isFirst = !firstMade;
        firstMade = true;
        return std::make_unique<GateJob>(isFirst ? first : second);
    });
    traktor->allowStartOfWorker(true);
    setString(ForeignPreference::TraktorNmlPath, validLibrary("collection.nml"));
    QSignalSpy updating(traktor.get(), &TraktorController::isUpdatingTraktorDatabaseChanged);
    traktor->updateTraktorDatabase();
    ASSERT_TRUE(testsupport::pumpUntil([&] { return traktor->isWorkerUpdatingTraktorDatabase(); }, 30s));
    traktor->updateTraktorDatabase();
    ASSERT_TRUE(testsupport::pumpUntil([&] { return second->runs.load() == 1 && first->running.load() == 0; }, 30s));
    testsupport::pumpFor(300ms);
    EXPECT_TRUE(traktor->isWorkerUpdatingTraktorDatabase());
    EXPECT_TRUE(traktor->hasJob());
    second->release = true;
    EXPECT_TRUE(testsupport::pumpUntil([&] { return !traktor->isWorkerUpdatingTraktorDatabase(); }, 30s));
    EXPECT_EQ(updating.size(), 2);
}

TEST_F(ForeignControllerTest, RekordboxAndTraktorPathsAreOnlyStored)
{
    const auto rekordBox = make<RekordBoxController>();
    const auto state = std::make_shared<GateState>();
    state->release = true;
    rekordBox->setJobMaker([state](const QString&) { return std::make_unique<GateJob>(state); });
    rekordBox->allowStartOfWorker(true);
    setString(ForeignPreference::RekordBoxXmlPath, validLibrary("one.xml"));
    setString(ForeignPreference::RekordBoxXmlPath, validLibrary("two.xml"));
    testsupport::pumpFor(200ms);
    EXPECT_EQ(started, 0);
    EXPECT_EQ(rekordBox->databasePath(), folder.file("two.xml"));
    rekordBox->updateRekordBoxDatabase();
    EXPECT_TRUE(testsupport::pumpUntil([&] { return state->runs.load() == 1; }, 30s));
}

TEST_F(ForeignControllerTest, RekordboxWritesItsColumnSortingBackWhenItGoes)
{
    const AbstractCollectionModel::ColumnSorting sorting { { AbstractCollectionModel::Roles::Genre,
                                                               Qt::DescendingOrder },
        { AbstractCollectionModel::Roles::Year, Qt::AscendingOrder } };
    {
        const auto rekordBox = make<RekordBoxController>();
        rekordBox->setColumnSorting(sorting);
        // The others keep theirs to themselves.
        const auto traktor = make<TraktorController>();
        traktor->setColumnSorting(sorting);
    }
    EXPECT_EQ(
        AbstractCollectionController::columnSorting(false, RekordBoxController::kColumnSortingSettingsKey), sorting);
    EXPECT_NE(
        AbstractCollectionController::columnSorting(false, TraktorController::kColumnSortingSettingsKey), sorting);
}

TEST_F(ForeignControllerTest, TheBrowserIsVisibleWhileItsCollectionIsShown)
{
    map->registerProperty("/Client/Librarian/Collections",
        StringListTranslator::createInitialState(0, 0, QStringList { "Crates", "iTunes", "Traktor" }, 0, false), true);
    const auto iTunes = make<ITunesController>();
    const auto traktor = make<TraktorController>();
    auto* collections
        = qobject_cast<StringListTranslator*>(map->findProperty("/Client/Librarian/Collections")->translator().get());
    EXPECT_FALSE(iTunes->isITunesBrowserVisible());
    collections->setString("iTunes");
    EXPECT_TRUE(iTunes->isITunesBrowserVisible());
    EXPECT_FALSE(traktor->isTraktorBrowserVisible());
    collections->setString("Traktor");
    EXPECT_TRUE(traktor->isTraktorBrowserVisible());
}

} // namespace
