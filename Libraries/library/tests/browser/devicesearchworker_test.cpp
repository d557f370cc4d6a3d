// The drive search worker on a thread of its own, over folder-backed drives
// below a device root of the test's own.

#include "library/librarycontrol/devicescontroller.h"
#include "library/librarycontrol/devicesearchworker.h"
#include "library/librarycontrol/librariancontroller.h"

#include "jobs/framework/job.h"
#include "jobs/framework/jobcontroller.h"

#include "librarian/facade/device.h"
#include "librarian/facade/librarian.h"

#include "network/nfs/ulvonfs.h"

#include "state/statemap.h"
#include "state/translator.h"

#include "testsupport/pumpuntil.h"
#include "testsupport/tempfolder.h"

#include "ulvo/filefactory.h"
#include "ulvo/pathutils.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QObject>
#include <QThread>

#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <vector>

namespace
{

using Devices = std::vector<std::shared_ptr<librarian::Device>>;

// The lists a worker reports, taken on this thread (queued from the worker's
// own): nothing of them is written on one thread while another reads.
class Reports
{
public:
    explicit Reports(DeviceSearchWorker& worker)
    {
        QObject::connect(
            &worker, &DeviceSearchWorker::searchForNewDevicesFinished, &m_receiver,
            [this](const Devices& devices) { m_lists.push_back(devices); }, Qt::QueuedConnection);
    }
    int count() const { return static_cast<int>(m_lists.size()); }
    const Devices& at(int index) const { return m_lists.at(static_cast<std::size_t>(index)); }

private:
    QObject m_receiver;
    std::vector<Devices> m_lists;
};

class DeviceSearchWorkerTest : public ::testing::Test
{
protected:
    DeviceSearchWorkerTest()
    {
        ulvoUtils::path::setAdditionalDeviceRoots({ roots.path() });
        QDir(roots.path()).mkpath(QStringLiteral("Drive1"));
        librarian->setDrivePaths({ (roots.path() + "/Drive1").toStdString() });
        worker.setDrivePaths({ roots.path() + "/Drive1" });
        worker.moveToThread(&thread);
        patient.moveToThread(&thread);
        thread.start();
    }
    ~DeviceSearchWorkerTest() override
    {
        worker.stop();
        patient.stop();
        thread.quit();
        thread.wait();
        ulvoUtils::path::setAdditionalDeviceRoots({});
    }

    testsupport::TempFolder roots;
    std::shared_ptr<librarian::Librarian> librarian = std::make_shared<librarian::Librarian>(
        [](librarian::LoggingObject::Level, const std::string&, const std::string&) {},
        std::make_shared<ulvoFileFactory>(false), librarian::Librarian::createPlayedIndicator());
    LibrarianController controller { librarian };
    // The tries' pauses are short here: what they are for is what the
    // search does between them, not how long they last.
    DeviceSearchWorker worker { librarian, std::chrono::milliseconds(20) };
    // A worker that would pause for an hour between its tries.
    DeviceSearchWorker patient { librarian, std::chrono::hours(1) };
    QThread thread;
};

TEST_F(DeviceSearchWorkerTest, ANewDriveIsReportedThenNothingAfterTheTries)
{
    Reports finished(worker);
    QMetaObject::invokeMethod(&worker, &DeviceSearchWorker::searchForNewDevices, Qt::QueuedConnection);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return finished.count() == 1; }));
    const Devices found = finished.at(0);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(QString::fromStdString(found.front()->getPath()), roots.path() + "/Drive1");
    // Known now: every try finds nothing, and the empty list is reported.
    QMetaObject::invokeMethod(&worker, &DeviceSearchWorker::searchForNewDevices, Qt::QueuedConnection);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return finished.count() == 2; }));
    EXPECT_TRUE(finished.at(1).empty());
}

// The search looks only at the drives it was handed, not at the
// librarian's list of the moment.
TEST_F(DeviceSearchWorkerTest, OnlyTheDrivesHandedToTheWorkerAreSearched)
{
    QDir(roots.path()).mkpath(QStringLiteral("Drive2"));
    worker.setDrivePaths({ roots.path() + "/Drive2" });
    Reports finished(worker);
    QMetaObject::invokeMethod(&worker, &DeviceSearchWorker::searchForNewDevices, Qt::QueuedConnection);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return finished.count() == 1; }));
    const Devices found = finished.at(0);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(QString::fromStdString(found.front()->getPath()), roots.path() + "/Drive2");
}

TEST_F(DeviceSearchWorkerTest, AStoppedWorkerReportsAtOnce)
{
    Reports finished(patient);
    patient.stop();
    QMetaObject::invokeMethod(&patient, &DeviceSearchWorker::searchForNewDevices, Qt::QueuedConnection);
    QElapsedTimer waited;
    waited.start();
    ASSERT_TRUE(testsupport::pumpUntil([&] { return finished.count() == 1; }));
    // Three tries would pause twice for an hour: a stopped worker pauses not
    // at all, however slowly the machine runs it.
    EXPECT_LT(waited.elapsed(), 30000);
    EXPECT_TRUE(finished.at(0).empty());
}

// With nothing new, a search makes its three tries, pausing a second after
// each, and then reports the empty list.
TEST_F(DeviceSearchWorkerTest, AnEmptySearchReportsAfterItsThreeTries)
{
    DeviceSearchWorker standard { librarian };
    standard.setDrivePaths({});
    standard.moveToThread(&thread);
    Reports finished(standard);
    QElapsedTimer waited;
    waited.start();
    QMetaObject::invokeMethod(&standard, &DeviceSearchWorker::searchForNewDevices, Qt::QueuedConnection);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return finished.count() == 1; }));
    EXPECT_GE(waited.elapsed(), 2900);
    EXPECT_TRUE(finished.at(0).empty());
    EXPECT_TRUE(librarian->getDrivePaths().empty()) << "each try hands the librarian the searched drives";
    standard.stop();
    QMetaObject::invokeMethod(
        &standard, [&] { standard.moveToThread(QCoreApplication::instance()->thread()); },
        Qt::BlockingQueuedConnection);
}

// A drive that comes while the search pauses is found by the next try.
TEST_F(DeviceSearchWorkerTest, ADriveAddedBetweenTriesIsFound)
{
    DeviceSearchWorker slow { librarian, std::chrono::milliseconds(400) };
    slow.setDrivePaths({});
    slow.moveToThread(&thread);
    Reports finished(slow);
    QMetaObject::invokeMethod(&slow, &DeviceSearchWorker::searchForNewDevices, Qt::QueuedConnection);
    // The first try has run once the librarian holds its empty list.
    ASSERT_TRUE(testsupport::pumpUntil([&] { return librarian->getDrivePaths().empty(); }));
    QDir(roots.path()).mkpath(QStringLiteral("Drive2"));
    slow.setDrivePaths({ roots.path() + "/Drive2" });
    ASSERT_TRUE(testsupport::pumpUntil([&] { return finished.count() == 1; }));
    ASSERT_EQ(finished.at(0).size(), 1u);
    EXPECT_EQ(QString::fromStdString(finished.at(0).front()->getPath()), roots.path() + "/Drive2");
    slow.stop();
    QMetaObject::invokeMethod(
        &slow, [&] { slow.moveToThread(QCoreApplication::instance()->thread()); }, Qt::BlockingQueuedConnection);
}

// A drive reported corrupt is neither handed to the librarian nor reported;
// the others of the same search are, in one list.
TEST_F(DeviceSearchWorkerTest, CorruptDrivesAreLeftOut)
{
    QDir(roots.path()).mkpath(QStringLiteral("Drive2"));
    QDir(roots.path()).mkpath(QStringLiteral("Drive3"));
    const QString drive1 = roots.path() + "/Drive1";
    const QString drive2 = roots.path() + "/Drive2";
    const QString drive3 = roots.path() + "/Drive3";
    worker.setDrivePaths({ drive1, drive2, drive3 });
    worker.setCorruptDrivePaths({ drive2 });
    EXPECT_EQ(worker.drivePaths(), (QStringList { drive1, drive3 }));
    Reports finished(worker);
    QMetaObject::invokeMethod(&worker, &DeviceSearchWorker::searchForNewDevices, Qt::QueuedConnection);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return finished.count() == 1; }));
    ASSERT_EQ(finished.at(0).size(), 2u);
    EXPECT_EQ(QString::fromStdString(finished.at(0).at(0)->getPath()), drive1);
    EXPECT_EQ(QString::fromStdString(finished.at(0).at(1)->getPath()), drive3);
    EXPECT_EQ(librarian->getDrivePaths(), (std::vector<std::string> { drive1.toStdString(), drive3.toStdString() }));
}

// Shutting down while a search pauses ends it within that pause.
TEST_F(DeviceSearchWorkerTest, StoppingDuringASearchEndsItAtOnce)
{
    patient.setDrivePaths({});
    Reports finished(patient);
    QMetaObject::invokeMethod(&patient, &DeviceSearchWorker::searchForNewDevices, Qt::QueuedConnection);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return librarian->getDrivePaths().empty(); }));
    QElapsedTimer waited;
    waited.start();
    patient.stop();
    ASSERT_TRUE(testsupport::pumpUntil([&] { return finished.count() == 1; }));
    EXPECT_LT(waited.elapsed(), 30000);
    EXPECT_TRUE(finished.at(0).empty());
}

} // namespace

namespace
{

// Stands for a drive's upgrade: does nothing.
class NoUpgrade : public Job
{
protected:
    void run(ThreadWeaver::JobPointer, ThreadWeaver::Thread*) override { }
};

TEST_F(DeviceSearchWorkerTest, FoundDrivesAreQueuedForTheirUpgradeByName)
{
    const ulvo::refptr<StateMap> map(new StateMap(new TranslatorFactory, nullptr, true));
    map->captureIdleThreadId();
    const ulvo::refptr<JobController> jobs(new JobController(nullptr, map.get()));
    DevicesController devices(nullptr, map.get(), &controller, librarian, jobs, {}, nullptr);
    QStringList titles;
    devices.setDatabaseUpgradeJobMaker(
        [&titles](const std::shared_ptr<librarian::Device>&, const QString& title) -> ThreadWeaver::JobInterface* {
            titles << title;
            return new NoUpgrade;
        });
    const Devices found = librarian->searchForNewDevices(librarian->getDrivePaths());
    ASSERT_EQ(found.size(), 1u);
    devices.onNewDevicesFound(found);
    EXPECT_EQ(titles, QStringList { "Upgrading database of Drive1" });
    EXPECT_EQ(devices.queuedUpgradeTitles(), QStringList { "Upgrading database of Drive1" });
    EXPECT_TRUE(testsupport::pumpUntil([&] { return !jobs->hasJobs(); }));
    // Nothing is found, nothing is queued.
    devices.onNewDevicesFound({});
    EXPECT_EQ(devices.queuedUpgradeTitles().size(), 1);
}

} // namespace
