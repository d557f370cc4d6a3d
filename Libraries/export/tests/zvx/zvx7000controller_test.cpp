// The older controller's conversion as the interface drives it: a count
// that finds nothing leads into the conversion, a cancelled one does not;
// decks playing from the drive's music folder are unloaded first; a
// conversion still waiting in the queue is cancelled at once.
#include "export/zvx7000controller.h"

#include "jobs/framework/jobcontroller.h"

#include "library/preferences/librarypreferences.h"

#include "librarian/facade/device.h"
#include "librarian/facade/librarian.h"

#include "state/statemap.h"
#include "state/translator.h"
#include "state/translators/actiontranslators.h"
#include "state/translators/stringtranslator.h"

#include "testsupport/gate.h"
#include "testsupport/pumpuntil.h"
#include "testsupport/tempfolder.h"

#include "ulvo/pathutils.h"

#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <atomic>

namespace
{

// Holds the import policy until its gate opens.
class PolicyHolder : public Job
{
public:
    testsupport::Gate started;
    testsupport::Gate release;

protected:
    void run(ThreadWeaver::JobPointer, ThreadWeaver::Thread*) override
    {
        started.open();
        release.wait();
    }
};

class Zvx7000ControllerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ulvoUtils::path::setAdditionalDeviceRoots({ folder.path() });
        QDir(folder.path()).mkpath("USB");
        QDir(folder.path()).mkpath("Computer");
        ASSERT_TRUE(librarian->addDefaultDevice(folder.file("Computer").toStdString()));
        ASSERT_TRUE(librarian->findOrCreateDeviceForPath(drive().toStdString(), true));
        map->captureIdleThreadId();
        map->registerProperty("/Configuration/NumberOfDecks", StringTranslator::createInitialState("2", false), true);
        for (int deck = 1; deck <= 2; ++deck) {
            const std::string base = "/Engine/Deck" + std::to_string(deck) + "/Track/";
            trackName[deck - 1]
                = map->registerProperty(base + "TrackName", StringTranslator::createInitialState("", false), true);
            unload[deck - 1]
                = map->registerProperty(base + "Unload", ActionTriggerTranslator::createInitialState(), true);
            saveState[deck - 1]
                = map->registerProperty(base + "SaveState", ActionTriggerTranslator::createInitialState(), true);
        }
        jobs = ulvo::refptr<JobController>(new JobController(nullptr, map.get()));
        controller = ulvo::refptr<Zvx7000Controller>(new Zvx7000Controller(
            nullptr, map.get(), LibraryPreferences(map.get()), librarian, ulvo::weakptr<JobController>(jobs.get())));
        controller->allowStartOfWorker(true);
    }
    void TearDown() override
    {
        controller.reset();
        jobs->cancelAllJobs();
        testsupport::pumpUntil([this] { return !jobs->hasJobs(); });
        ulvoUtils::path::setAdditionalDeviceRoots({});
    }

    QString drive() const { return folder.file("USB"); }
    void play(int deck, const QString& path)
    {
        map->sendStateReplace(trackName[deck - 1].get(), StringTranslator::createInitialState(path.toUtf8(), false));
    }

    testsupport::TempFolder folder;
    std::shared_ptr<librarian::Librarian> librarian = std::make_shared<librarian::Librarian>();
    ulvo::refptr<StateMap> map { new StateMap(new TranslatorFactory, nullptr, true) };
    ulvo::refptr<Property> trackName[2];
    ulvo::refptr<Property> unload[2];
    ulvo::refptr<Property> saveState[2];
    ulvo::refptr<JobController> jobs;
    ulvo::refptr<Zvx7000Controller> controller;
};

TEST_F(Zvx7000ControllerTest, ACountOfNothingStartsTheConversionACancelledCountDoesNot)
{
    QSignalSpy updating(controller.get(), &Zvx7000Controller::isUpdatingZvxDatabaseChanged);
    QSignalSpy unanalysed(controller.get(), &Zvx7000Controller::unanalyzedZvxTracks);

    controller->checkIfDriveHaveUnalyzedTracks(drive());
    jobs->cancelAllJobs();
    ASSERT_TRUE(
        testsupport::pumpUntil([&] { return !controller->isJobGettingListOfTracksToAnalyzeFromDevice(drive()); }));
    testsupport::pumpFor(std::chrono::milliseconds(200));
    EXPECT_EQ(updating.count(), 0);
    EXPECT_FALSE(QFileInfo::exists(drive() + "/KESTROMDJ2"));

    controller->checkIfDriveHaveUnalyzedTracks(drive());
    EXPECT_TRUE(controller->isJobGettingListOfTracksToAnalyzeFromDevice(drive()));
    ASSERT_TRUE(testsupport::pumpUntil([&] { return updating.count() >= 2; }));
    EXPECT_EQ(updating.at(0).at(0).toBool(), true);
    EXPECT_EQ(updating.last().at(0).toBool(), false);
    EXPECT_EQ(unanalysed.count(), 0);
    EXPECT_FALSE(controller->isWorkerUpdatingZvxDatabase());
    EXPECT_TRUE(QFileInfo::exists(drive() + "/KESTROMDJ2/qbeWork"));
}

TEST_F(Zvx7000ControllerTest, DecksPlayingFromTheMusicFolderAreUnloadedBeforeTheConversion)
{
    play(1, drive() + "/Korvel Library/Music/A/B/x.mp3");
    play(2, drive() + "/Other/y.mp3");
    controller->convertDevice(drive());
    // Saved and unloaded before the call returns, so before the job can run.
    const auto fired = [](const ulvo::refptr<Property>& property) {
        return ActionTriggerTranslator::stateFromState(property->state());
    };
    EXPECT_EQ(fired(saveState[0]), 1);
    EXPECT_EQ(fired(saveState[1]), 1);
    EXPECT_EQ(fired(unload[0]), 1);
    EXPECT_EQ(fired(unload[1]), 0);
    EXPECT_TRUE(controller->isDriveExporting(drive()));
    ASSERT_TRUE(testsupport::pumpUntil([&] { return !controller->isWorkerUpdatingZvxDatabase(); }));
}

TEST_F(Zvx7000ControllerTest, CancellingAQueuedConversionClearsTheFlagAtOnce)
{
    auto* holder = new PolicyHolder;
    JobController::lockAndAssignQueuePolicy(holder, &JobController::kImportJobPolicy);
    testsupport::Gate* release = &holder->release;
    testsupport::Gate* started = &holder->started;
    ASSERT_TRUE(jobs->enqueueJob(holder, "holder"));
    ASSERT_TRUE(testsupport::pumpUntil([&] { return started->wait(std::chrono::milliseconds(1)); }));

    QSignalSpy updating(controller.get(), &Zvx7000Controller::isUpdatingZvxDatabaseChanged);
    controller->convertDevice(drive());
    testsupport::pumpFor(std::chrono::milliseconds(100));
    ASSERT_TRUE(controller->isWorkerUpdatingZvxDatabase());
    ASSERT_TRUE(controller->isDriveExporting(drive()));
    controller->convertDevice(drive());
    EXPECT_FALSE(controller->isWorkerUpdatingZvxDatabase());
    ASSERT_GE(updating.count(), 2);
    EXPECT_EQ(updating.last().at(0).toBool(), false);
    release->open();
    ASSERT_TRUE(testsupport::pumpUntil([&] { return !jobs->hasJobs(); }));
    EXPECT_FALSE(QFileInfo::exists(drive() + "/KESTROMDJ2/qbeWork"));
}

} // namespace
