// The device switch on a real job controller with folder-backed drives: it
// lets library saves run to their end, stops the jobs on the drive being
// left, empties the browser's collections and switches; an abort or a
// switch that cannot be made leaves the current device as it was.

#include "libjobsfixture.h"

#include "libjobs/devices/changecurrentdevicejob.h"
#include "libjobs/libraryjobconventions.h"

#include "library/libraryaccess/asynchronouslibrarianrunner.h"
#include "library/librarycontrol/devicescontroller.h"
#include "library/librarycontrol/librariancollectioncontroller.h"
#include "library/librarycontrol/librariancontroller.h"

#include "jobs/framework/jobcontroller.h"

#include "state/statemap.h"
#include "state/translator.h"
#include "state/translators/stringtranslator.h"

#include "testsupport/pumpuntil.h"
#include "testsupport/waituntil.h"

#include <QThreadPool>

#include <atomic>
#include <future>

namespace
{

using Status = ThreadWeaver::JobInterface::Status;

// Holds the drive it is given, as a job that adds files there does, until
// it is asked to abort; counts the requests.
class DriveHoldingJob : public Job
{
public:
    explicit DriveHoldingJob(QString path)
        : m_path(std::move(path))
    {
    }
    void requestAbort() override
    {
        ++abortRequests;
        Job::requestAbort();
    }
    std::atomic<int> abortRequests { 0 };
    std::atomic<bool> holding { false };

protected:
    void run(ThreadWeaver::JobPointer self, ThreadWeaver::Thread*) override
    {
        DriveUse drives(*this, self);
        drives.useDriveOf(m_path);
        holding = true;
        while (!shouldAbort(self))
            QThread::msleep(5);
        setStatus(Status_Aborted);
    }

private:
    QString m_path;
};

class ChangeCurrentDeviceJobTest : public libjobstest::DriveLibraryTest
{
protected:
    void SetUp() override
    {
        DriveLibraryTest::SetUp();
        QDir(m_roots.path()).mkpath(QStringLiteral("Other"));
        ASSERT_TRUE(librarian->findOrCreateDeviceForPath(other().toStdString() + "/x.mp3", true));
        controller->setDevicesController(&devices);
        controller->setCollectionControllers(&collection, &preparelist);
        controller->setJobController(jobs);
        DevicesController::BlockerSources sources;
        sources.jobController = jobs;
        devices.setBlockerSources(sources);
        ASSERT_TRUE(controller->changeCurrentDevice(QString(), current()));
        QObject::connect(controller.get(), &LibrarianController::currentDeviceChanged,
            [this](const QString& from, const QString& to) { switches.append(from + " -> " + to); });
        // The controller installs its own progress sink on the jobs it runs:
        // what reaches it is what the job reported.
        QObject::connect(jobs.get(), &JobController::jobProgress,
            [this](ThreadWeaver::JobPointer job, float progress) { sink.setProgress(job, progress); });
        QObject::connect(jobs.get(), &JobController::jobProgressMessage,
            [this](ThreadWeaver::JobPointer job, const QString& message) { sink.setProgressMessage(job, message); });
    }
    void TearDown() override
    {
        if (m_released.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
            m_release.set_value();
        AsynchronousLibrarianRunner::getSavePool()->waitForDone();
        DriveLibraryTest::TearDown();
    }

    QString current() const { return QString::fromStdString(drive()); }
    QString other() const { return m_roots.path() + "/Other"; }

    // Enqueues the job as the devices view does; its status appears in
    // `status` when it ended (-1 until then).
    QMetaObject::Connection enqueue(ChangeCurrentDeviceJob* job, std::atomic<int>& status)
    {
        const QMetaObject::Connection connection
            = QObject::connect(jobs.get(), &JobController::jobDone, [job, &status](ThreadWeaver::JobPointer done) {
                  if (JobController::getBaseJob(done.data()) == job)
                      status = done->status();
              });
        EXPECT_TRUE(jobs->enqueueJob(job, QStringLiteral("Device Switch"), JobController::kIconDefault, false, true));
        return connection;
    }

    Status runOnController(ChangeCurrentDeviceJob* job)
    {
        std::atomic<int> status { -1 };
        const QMetaObject::Connection connection = enqueue(job, status);
        EXPECT_TRUE(testsupport::pumpUntil([&] { return status.load() != -1; }));
        QObject::disconnect(connection);
        return static_cast<Status>(status.load());
    }

    // Occupies the save pool's thread until released, then queues a save of
    // the track's tempo behind it.
    void holdSavePoolAndQueueSave(const std::shared_ptr<librarian::Track>& track, int bpm)
    {
        std::atomic<bool> started { false };
        AsynchronousLibrarianRunner::getSavePool()->start([&started, released = m_released] {
            started = true;
            released.wait();
        });
        ASSERT_TRUE(testsupport::waitUntil([&] { return started.load(); }));
        track->_bpm.setValue(bpm);
        AsynchronousLibrarianRunner::saveTrack(track, true);
    }
    void releaseSavePool() { m_release.set_value(); }
    std::string storedBpm(const std::shared_ptr<librarian::Track>& track) const
    {
        return query("m.db", "SELECT bpm FROM Track WHERE id = " + std::to_string(track->_id.getValue()));
    }

    ChangeCurrentDeviceJob* switchTo(const QString& to)
    {
        return new ChangeCurrentDeviceJob(current(), to, ulvo::weakptr<LibrarianController>(controller));
    }

    ulvo::refptr<StateMap> map { new StateMap(new TranslatorFactory, nullptr, true) };
    ulvo::refptr<JobController> jobs { new JobController(nullptr, map.get()) };
    ulvo::refptr<LibrarianController> controller { new LibrarianController(librarian) };
    DevicesController devices;
    LibrarianCollectionController collection;
    LibrarianCollectionController preparelist;
    libjobstest::RecordingSink sink;
    QStringList switches;
    std::promise<void> m_release;
    std::shared_future<void> m_released = m_release.get_future().share();
};

TEST_F(ChangeCurrentDeviceJobTest, SwitchesWithEmptiedCollections)
{
    EXPECT_EQ(runOnController(switchTo(other())), Status::Status_Success);
    EXPECT_EQ(controller->currentDevicePath(), other());
    EXPECT_TRUE(testsupport::pumpUntil([&] { return switches.size() == 1 && sink.messages().size() == 1; }));
    EXPECT_EQ(switches, QStringList { current() + " -> " + other() });
    EXPECT_TRUE(testsupport::pumpUntil([&] { return collection.currentCollectionType() == 6; }));
    EXPECT_TRUE(testsupport::pumpUntil([&] { return preparelist.currentCollectionType() == 6; }));
    EXPECT_TRUE(collection.isCurrentCollectionEmpty());
    ASSERT_FALSE(sink.progress().empty());
    EXPECT_EQ(sink.progress().front(), LibraryJobs::kIndeterminateProgress);
    EXPECT_EQ(sink.messages(), QStringList { "Switching" });
}

TEST_F(ChangeCurrentDeviceJobTest, ASaveQueuedBehindARunningOneIsWrittenBeforeTheSwitch)
{
    const auto track = addTrack("a.mp3");
    holdSavePoolAndQueueSave(track, 127);
    // What the library holds at the moment of the switch.
    std::string bpmAtSwitch;
    QObject::connect(
        controller.get(), &LibrarianController::currentDeviceChanged, controller.get(),
        [&] { bpmAtSwitch = storedBpm(track); }, Qt::DirectConnection);
    std::atomic<int> status { -1 };
    enqueue(switchTo(other()), status);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return !sink.progress().empty(); }));
    testsupport::pumpFor(std::chrono::milliseconds(100));
    EXPECT_EQ(controller->currentDevicePath(), current());

    releaseSavePool();
    ASSERT_TRUE(testsupport::pumpUntil([&] { return status.load() != -1; }));
    EXPECT_EQ(status.load(), Status::Status_Success);
    EXPECT_EQ(bpmAtSwitch, "127");
}

TEST_F(ChangeCurrentDeviceJobTest, AnAbortWhileSavesRunEndsAbortedAndTheSavesStillRun)
{
    const auto track = addTrack("a.mp3");
    holdSavePoolAndQueueSave(track, 131);
    auto* job = switchTo(other());
    std::atomic<int> status { -1 };
    enqueue(job, status);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return !sink.progress().empty(); }));
    job->requestAbort();
    ASSERT_TRUE(testsupport::pumpUntil([&] { return status.load() != -1; }));
    EXPECT_EQ(status.load(), Status::Status_Aborted);
    EXPECT_EQ(controller->currentDevicePath(), current());

    releaseSavePool();
    AsynchronousLibrarianRunner::getSavePool()->waitForDone();
    EXPECT_EQ(storedBpm(track), "131");
}

TEST_F(ChangeCurrentDeviceJobTest, AJobOnTheDriveIsAbortedAndWaitedFor)
{
    auto* holder = new DriveHoldingJob(QString::fromStdString(file("a.mp3")));
    ASSERT_TRUE(jobs->enqueueJob(holder, QStringLiteral("Import files from filesystem")));
    ASSERT_TRUE(testsupport::pumpUntil([&] { return holder->holding.load(); }));
    EXPECT_EQ(devices.isDeviceBlocked(current()), DevicesController::kUsedByJob);
    EXPECT_EQ(devices.isDeviceBlocked(other()), 0);

    EXPECT_EQ(runOnController(switchTo(other())), Status::Status_Success);
    EXPECT_EQ(controller->currentDevicePath(), other());
    EXPECT_TRUE(testsupport::pumpUntil([&] { return sink.messages().endsWith("Switching"); }));
    EXPECT_EQ(sink.messages(), (QStringList { "Waiting ...", "Switching" }));
}

TEST_F(ChangeCurrentDeviceJobTest, AJobOnAnotherDriveDoesNotHoldTheSwitch)
{
    auto* holder = new DriveHoldingJob(other() + "/a.mp3");
    ASSERT_TRUE(jobs->enqueueJob(holder, QStringLiteral("Import files from filesystem")));
    ASSERT_TRUE(testsupport::pumpUntil([&] { return holder->holding.load(); }));

    EXPECT_EQ(runOnController(switchTo(QString())), Status::Status_Success);
    EXPECT_EQ(controller->currentDevicePath(), QString());
    EXPECT_EQ(holder->abortRequests.load(), 0);
    jobs->requestAbortJobsUsingDrive(other());
    EXPECT_TRUE(testsupport::pumpUntil([&] { return !jobs->isDriveInUse(other()); }));
}

TEST_F(ChangeCurrentDeviceJobTest, ATrackOnADeckDoesNotDelayTheSwitch)
{
    // Only the drive's jobs hold a switch: the deck keeps playing its track.
    map->registerProperty(
        "/Engine/Deck1/Track/TrackName", StringTranslator::createInitialState(file("a.mp3"), false), true);
    DevicesController::BlockerSources sources;
    sources.jobController = jobs;
    sources.stateMap = map.get();
    sources.numberOfDecks = 1;
    devices.setBlockerSources(sources);
    ASSERT_EQ(devices.isDeviceBlocked(current()), DevicesController::kLoadedOnDeck);

    EXPECT_EQ(runOnController(switchTo(other())), Status::Status_Success);
    EXPECT_EQ(controller->currentDevicePath(), other());
    EXPECT_TRUE(testsupport::pumpUntil([&] { return sink.messages().endsWith("Switching"); }));
    EXPECT_EQ(sink.messages(), QStringList { "Switching" });
}

TEST_F(ChangeCurrentDeviceJobTest, AnAbortWhileWaitingEndsAbortedWithoutSwitching)
{
    // A job that holds the drive and never leaves.
    const ThreadWeaver::JobPointer stubborn(new DriveHoldingJob(current()));
    jobs->jobUsingDrive(stubborn, current());
    auto* job = switchTo(other());
    std::atomic<int> status { -1 };
    enqueue(job, status);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return sink.messages().contains("Waiting ..."); }));
    job->requestAbort();
    ASSERT_TRUE(testsupport::pumpUntil([&] { return status.load() != -1; }));
    EXPECT_EQ(status.load(), Status::Status_Aborted);
    EXPECT_EQ(controller->currentDevicePath(), current());
    EXPECT_TRUE(switches.isEmpty());
    EXPECT_GE(static_cast<DriveHoldingJob*>(stubborn.data())->abortRequests.load(), 1);
    jobs->jobDoneUsingDrive(stubborn, current());
}

TEST_F(ChangeCurrentDeviceJobTest, ASwitchThatCannotBeMadeFails)
{
    struct Case {
        const char* name;
        std::function<void()> prepare;
        QString to;
    };
    const Case cases[] = {
        { "no devices controller", [&] { controller->setDevicesController(nullptr); }, other() },
        { "unknown device", [] {}, m_roots.path() + "/Nowhere" },
        { "current device changed meanwhile", [&] { controller->changeCurrentDevice(current(), QString()); }, other() },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        controller->setDevicesController(&devices);
        controller->changeCurrentDevice(controller->currentDevicePath(), current());
        test.prepare();
        const QString before = controller->currentDevicePath();
        EXPECT_EQ(runOnController(switchTo(test.to)), Status::Status_Failed);
        EXPECT_EQ(controller->currentDevicePath(), before);
    }
}

TEST_F(ChangeCurrentDeviceJobTest, WithoutTheLibrarianControllerItFailsAtOnce)
{
    auto* job = switchTo(other());
    controller.reset();
    EXPECT_EQ(runOnController(job), Status::Status_Failed);
    testsupport::pumpFor(std::chrono::milliseconds(20));
    EXPECT_TRUE(sink.progress().empty());
}

} // namespace
