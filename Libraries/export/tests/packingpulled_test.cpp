// A drive pulled out while tracks are packed onto it, as the program sees it:
// the hot plugger tells the librarian controller, which stops the jobs using
// the drive and lets go of its library. The packing ends as a failure, the
// drive's library names only whole files, the controller answers throughout,
// and a packing after the drive is back completes the set.
#include "packingfixture.h"

#include "export/packtracksjob.h"

#include "jobs/framework/jobcontroller.h"

#include "library/librarycontrol/librariancontroller.h"
#include "library/preferences/librarypreferences.h"

#include "devices/ulvodevicehotplugger.h"

#include "librarian/facade/librarian.h"

#include "state/statemap.h"
#include "state/translator.h"

#include "testsupport/pumpuntil.h"
#include "testsupport/waituntil.h"

#include "ulvo/filefactory.h"
#include "ulvo/pathutils.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSharedPointer>

#include <atomic>
#include <list>
#include <memory>

namespace packingtest
{
namespace
{

using Status = ThreadWeaver::JobInterface::Status;

// Holds the run at its `at`-th copy until it is asked to stop (or let go):
// the drive goes with the packing half done, wherever the scheduler is.
class HeldJob : public PackTracksJob
{
public:
    HeldJob(std::shared_ptr<librarian::Librarian> librarian, ulvo::refptr<LibrarianController> controller,
        const QString& folder, StateMap* map, const LibraryPreferences& preferences, int at)
        : PackTracksJob(std::move(librarian), std::move(controller), folder, map, preferences)
        , m_at(at)
    {
    }

    std::atomic<bool> held { false };
    // Lets the run go on without being asked to stop.
    std::atomic<bool> released { false };

protected:
    void onFileCopied(const QString& destination) override
    {
        PackTracksJob::onFileCopied(destination);
        if (++m_copied != m_at)
            return;
        held = true;
        const std::atomic<bool>& stop = abortFlag();
        EXPECT_TRUE(testsupport::waitUntil([&] { return stop.load() || released.load(); }));
    }

private:
    const int m_at;
    int m_copied = 0;
};

// What a run told at its end (the controller deletes the job after it).
struct Outcome {
    std::atomic<int> status { -1 };
    // The error's message.
    QString error;
    int copied = -1;
    int inserted = -1;
};

class PulledDriveTest : public PackingTest
{
protected:
    static constexpr int kTracks = 60;

    void SetUp() override
    {
        PackingTest::SetUp();
        if (IsSkipped())
            return;
        ulvoUtils::path::setAdditionalDeviceRoots({ folder.file("Drives") });
        ASSERT_TRUE(librarian->addDefaultDevice(folder.file("Library").toStdString()));
        map->captureIdleThreadId();
        controller->setHotPlugger(plugger);
        controller->setJobController(jobs);
        plugger->addObserver(controller.get());
        ASSERT_TRUE(plugger->addFolderDrive(usb()));
        // One song and variants of it with other bytes appended: files of
        // their own, each made in no time.
        const QString first = makeSong("src/track00.mp3", "Pulled", "Drive", 0.2, 300);
        QFile song(first);
        ASSERT_TRUE(song.open(QIODevice::ReadOnly));
        const QByteArray bytes = song.readAll();
        sources << first;
        for (int i = 1; i < kTracks; ++i) {
            QFile file(folder.file(QString("src/track%1.mp3").arg(i, 2, 10, QLatin1Char('0'))));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            const QByteArray variant = bytes + QByteArray(4096 + i * 97, static_cast<char>(i));
            ASSERT_EQ(file.write(variant), variant.size());
            sources << file.fileName();
        }
    }
    void TearDown() override
    {
        plugger->removeObserver(controller.get());
        controller->prepareExit();
        ulvoUtils::path::setAdditionalDeviceRoots({});
    }

    // Queues the job as the program queues a packing; its end fills the
    // outcome, which lives as long as the test (the job may outlive a round
    // that failed).
    Outcome& start(PackTracksJob* job)
    {
        Outcome& outcome = outcomes.emplace_back();
        job->setFilesToPack(sources);
        // Let go at the job's end: a later job may come at its address.
        const auto connection = std::make_shared<QMetaObject::Connection>();
        *connection = QObject::connect(
            jobs.get(), &JobController::jobDone, [job, &outcome, connection](ThreadWeaver::JobPointer done) {
                if (JobController::getBaseJob(done.data()) != job)
                    return;
                QObject::disconnect(*connection);
                outcome.error = QJsonDocument::fromJson(job->error()).object().value("message").toString();
                outcome.copied = job->filesCopied();
                outcome.inserted = job->recordsInserted();
                outcome.status = job->status();
            });
        JobController::lockAndAssignQueuePolicy(job, &JobController::kImportJobPolicy);
        EXPECT_TRUE(jobs->enqueueJob(job, "Packing", JobController::kIconDefault, true, false));
        return outcome;
    }
    static bool ended(const Outcome& outcome)
    {
        return testsupport::pumpUntil([&] { return outcome.status.load() != -1; });
    }

    QString songs() const { return music(usb()) + "/Pulled/Drive/"; }
    // Every copy under its own name is whole, and every record of the
    // drive's library names such a copy.
    void expectOnlyWholeFiles() const
    {
        for (const QString& name : QDir(songs()).entryList(QDir::Files))
            EXPECT_TRUE(sameBytes(songs() + name, folder.file("src/" + name))) << name.toStdString();
        if (!QFileInfo::exists(library(usb()) + "/m.db"))
            return;
        EXPECT_EQ(sql(usb(), "PRAGMA integrity_check"), "ok");
        for (const QString& path : sql(usb(), "SELECT path FROM Track").split('\n', Qt::SkipEmptyParts))
            EXPECT_TRUE(sameBytes(library(usb()) + "/" + path, folder.file("src/" + QFileInfo(path).fileName())))
                << path.toStdString();
    }

    QStringList sources;
    std::list<Outcome> outcomes;
    std::shared_ptr<librarian::Librarian> librarian = std::make_shared<librarian::Librarian>(
        [](librarian::LoggingObject::Level, const std::string&, const std::string&) {},
        std::make_shared<ulvoFileFactory>(false), librarian::Librarian::createPlayedIndicator());
    ulvo::refptr<StateMap> map { new StateMap(new TranslatorFactory, nullptr, true) };
    const LibraryPreferences preferences { map.get() };
    ulvo::refptr<JobController> jobs { new JobController(nullptr, map.get()) };
    std::shared_ptr<ulvoDeviceHotPlugger> plugger = std::make_shared<ulvoDeviceHotPlugger>([] {
        ulvoDeviceHotPlugger::Options options;
        options.watchSystem = false;
        return options;
    }());
    ulvo::refptr<LibrarianController> controller { new LibrarianController(librarian) };
};

TEST_F(PulledDriveTest, APackingWhoseDriveIsPulledFailsKeepsOnlyWholeFilesAndThePackingAgainCompletes)
{
    enum class Pulling {
        // The hot plugger's notice alone (the folder stays).
        Notice,
        // The drive's files go, then the notice comes.
        FilesThenNotice,
        // The drive's files go and the run goes on: the notice comes after
        // it ended (a USB notice waits some seconds).
        FilesAlone,
    };
    struct Row {
        // The copy of the run the drive goes at.
        int at;
        Pulling pulling;
    };
    const Row rows[] = {
        { 1, Pulling::Notice },
        { kTracks / 2, Pulling::Notice },
        // Before the records of the run are written.
        { kTracks, Pulling::Notice },
        { kTracks / 2, Pulling::FilesThenNotice },
        { kTracks / 2, Pulling::FilesAlone },
    };
    const QString away = folder.file("Drives/Away");
    for (const Row& row : rows) {
        const bool filesGo = row.pulling != Pulling::Notice;
        SCOPED_TRACE("pulled at copy " + std::to_string(row.at) + ", pulling " + std::to_string(int(row.pulling)));
        auto* job = new HeldJob(librarian, controller, library(usb()), map.get(), preferences, row.at);
        const Outcome& pulled = start(job);
        // The job is gone once it ended: its end is looked at first.
        ASSERT_TRUE(testsupport::pumpUntil([&] { return pulled.status.load() != -1 || job->held.load(); }));
        ASSERT_EQ(pulled.status.load(), -1) << pulled.error.toStdString();
        ASSERT_TRUE(jobs->isDriveInUse(usb()));

        if (filesGo) {
            ASSERT_TRUE(QDir().rename(usb(), away));
        }
        if (row.pulling == Pulling::FilesAlone) {
            job->released = true;
            ASSERT_TRUE(ended(pulled));
        }
        ASSERT_TRUE(plugger->removeFolderDrive(usb()));
        // The controller lets go of the drive, also while the packing runs.
        ASSERT_TRUE(testsupport::pumpUntil([&] { return !controller->isDeviceRegistered(usb()); }));
        ASSERT_TRUE(ended(pulled));
        EXPECT_EQ(pulled.status.load(), Status::Status_Failed) << "never taken for a stop the user asked for";
        if (row.pulling == Pulling::FilesAlone) {
            // The system's reason, the drive still listed as the run ended.
            EXPECT_TRUE(
                pulled.error.endsWith("could not be copied (No such file or directory). Packing was interrupted."))
                << pulled.error.toStdString();
        } else {
            EXPECT_EQ(pulled.error, "USB is no longer available. Packing was interrupted.");
        }
        EXPECT_EQ(pulled.inserted, 0);
        EXPECT_FALSE(jobs->isDriveInUse(usb()));
        EXPECT_FALSE(controller->isDeviceRegistered(usb()));
        if (filesGo) {
            EXPECT_FALSE(QFileInfo::exists(usb())) << "nothing is made where the drive was";
            ASSERT_TRUE(QDir().rename(away, usb()));
        }
        // The copies named before the pulling stay for the next run. Those
        // not named yet go, unless the drive's files went first: then they
        // wait under their temporary names for the next run to remove them.
        EXPECT_EQ(QDir(songs()).entryList(QDir::Files).size(), pulled.copied);
        if (!filesGo) {
            EXPECT_EQ(QDir(songs()).entryList(QDir::Files | QDir::Hidden).size(), pulled.copied);
        }
        expectOnlyWholeFiles();

        ASSERT_TRUE(plugger->addFolderDrive(usb()));
        const Outcome& again = start(new PackTracksJob(librarian, controller, library(usb()), map.get(), preferences));
        ASSERT_TRUE(ended(again));
        EXPECT_EQ(again.status.load(), Status::Status_Success) << again.error.toStdString();
        expectOnlyWholeFiles();
        EXPECT_EQ(QDir(songs()).entryList(QDir::Files | QDir::Hidden).size(), kTracks);
        EXPECT_EQ(sql(usb(), "SELECT count(*) FROM Track"), QString::number(kTracks));

        // The next round packs onto an empty drive.
        ASSERT_TRUE(plugger->removeFolderDrive(usb()));
        ASSERT_TRUE(testsupport::pumpUntil([&] { return !controller->isDeviceRegistered(usb()); }));
        ASSERT_TRUE(QDir(library(usb())).removeRecursively());
        ASSERT_TRUE(plugger->addFolderDrive(usb()));
    }
}

} // namespace
} // namespace packingtest
