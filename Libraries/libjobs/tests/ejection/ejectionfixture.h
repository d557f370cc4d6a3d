#pragma once
// A library on a folder-backed drive ("Drive", beside "Drive2") that the hot
// plugger knows, a librarian controller with a devices controller on the
// test's thread, and a job controller that runs the ejection: its status,
// re-attach flag and messages, and the devices controller's properties.

#include "libjobsfixture.h"

#include "libjobs/ejection/ejectdrivejob.h"

#include "library/librarycontrol/devicescontroller.h"
#include "library/librarycontrol/librariancontroller.h"

#include "devices/testing/hotplugrecorder.h"
#include "devices/ulvodevicehotplugger.h"

#include "jobs/framework/jobcontroller.h"

#include "state/statemap.h"
#include "state/translator.h"
#include "state/translators/integertranslator.h"
#include "state/translators/stringtranslator.h"
#include "state/translators/twostatetranslator.h"

#include "testsupport/pumpuntil.h"

#include <QDir>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <vector>

namespace libjobstest
{

// A clock that records each pause and hardly waits.
class RecordingClock
{
public:
    EjectDriveJob::Clock clock(std::chrono::milliseconds unmountTimeout = std::chrono::seconds(30))
    {
        EjectDriveJob::Clock result;
        result.pause = [this](std::chrono::milliseconds duration, const std::atomic<bool>&) {
            {
                const std::lock_guard<std::mutex> lock(m_mutex);
                m_pauses.push_back(duration);
            }
            if (onPause)
                onPause(duration);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        };
        result.unmountTimeout = unmountTimeout;
        return result;
    }
    int count(std::chrono::milliseconds duration) const
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return static_cast<int>(std::count(m_pauses.begin(), m_pauses.end(), duration));
    }

    // Called on the job's thread at each pause.
    std::function<void(std::chrono::milliseconds)> onPause;

private:
    mutable std::mutex m_mutex;
    std::vector<std::chrono::milliseconds> m_pauses;
};

class EjectionTest : public DriveLibraryTest
{
protected:
    static constexpr const char* kDevices = "/Client/Librarian/DevicesController/";

    void SetUp() override
    {
        DriveLibraryTest::SetUp();
        QDir(m_roots.path()).mkpath(QStringLiteral("Drive2"));
        map->captureIdleThreadId();
        map->registerProperty("/Configuration/NumberOfDecks", StringTranslator::createInitialState("2", false), true);
        for (const char* deck : { "/Engine/Deck1/", "/Engine/Deck2/" }) {
            map->registerProperty(
                std::string(deck) + "Track/TrackName", StringTranslator::createInitialState("", false), true);
            map->registerProperty(std::string(deck) + "Unload",
                TwoStateTranslator::createInitialState(false, false, "Off", "On", true), true);
        }
        hotPlugger->addFolderDrive(driveRoot());
        hotPlugger->addFolderDrive(driveRoot("Drive2"));
        hotPlugger->addObserver(&events);
        controller->setHotPlugger(hotPlugger);
        controller->setJobController(jobs);
        DevicesController::BlockerSources sources;
        sources.stateMap = map.get();
        sources.numberOfDecks = 2;
        sources.jobController = jobs;
        devices.setBlockerSources(sources);
        controller->setDevicesController(&devices);
        QObject::connect(jobs.get(), &JobController::jobProgressMessage,
            [this](ThreadWeaver::JobPointer, const QString& message) { messages.append(message); });
    }
    void TearDown() override
    {
        hotPlugger->removeObserver(&events);
        DriveLibraryTest::TearDown();
    }

    QString driveRoot(const QString& name = QStringLiteral("Drive")) const { return m_roots.path() + "/" + name; }

    // Enqueues the ejection of the drive (or of the one at `root`); its end
    // sets `status`.
    EjectDriveJob* start(bool releaseOnly = false, EjectDriveJob::Clock clock = {}, const QString& root = {})
    {
        auto* job = new EjectDriveJob(root.isEmpty() ? driveRoot() : root, controller, map, releaseOnly, true);
        if (clock.pause)
            job->setClock(std::move(clock));
        QObject::connect(jobs.get(), &JobController::jobDone, [this, job](ThreadWeaver::JobPointer done) {
            if (JobController::getBaseJob(done.data()) != job)
                return;
            reAttach = job->shouldReAttachAfterFailure();
            status = job->status();
        });
        EXPECT_TRUE(jobs->enqueueJob(job, QStringLiteral("Eject"), JobController::kIconDefault, true, true));
        return job;
    }
    bool finished()
    {
        return testsupport::pumpUntil([this] { return status.load() != -1; });
    }

    ulvo::refptr<Property> property(const std::string& path) { return map->findProperty(path); }
    QString text(const std::string& path)
    {
        const auto found = property(path);
        return found ? StringTranslator::stringFromState(found->state()) : QString();
    }
    bool isOn(const std::string& path)
    {
        const auto found = property(path);
        return found && TwoStateTranslator::getStateFromState(found->state());
    }
    int integer(const std::string& path)
    {
        const auto found = property(path);
        ulvo::refptr<Translator> holder = found ? found->translator() : ulvo::refptr<Translator>();
        const auto* value = qobject_cast<IntegerTranslator*>(holder.get());
        return value ? value->getUnnormalized() : -1;
    }
    void set(const std::string& path, const QString& value)
    {
        ulvo::refptr<Translator> holder = property(path)->translator();
        qobject_cast<StringTranslator*>(holder.get())->setString(value);
    }
    void setOn(const std::string& path, bool on)
    {
        ulvo::refptr<Translator> holder = property(path)->translator();
        qobject_cast<TwoStateTranslator*>(holder.get())->toggle(on);
    }
    bool libraryHasDrive() const { return librarian->getDeviceByPath(drive()) != nullptr; }
    // The running ejection keeps the drive's library until `letGo` ends what
    // holds it, then ends Success with the drive released.
    void expectTheReleaseOnlyAfter(const std::function<void()>& letGo)
    {
        EXPECT_TRUE(libraryHasDrive());
        EXPECT_EQ(status.load(), -1);
        letGo();
        ASSERT_TRUE(finished());
        EXPECT_EQ(status.load(), Status::Status_Success);
        EXPECT_FALSE(libraryHasDrive());
    }

    ulvo::refptr<StateMap> map { new StateMap(new TranslatorFactory, nullptr, true) };
    ulvo::refptr<JobController> jobs { new JobController(nullptr, map.get()) };
    std::shared_ptr<ulvoDeviceHotPlugger> hotPlugger = std::make_shared<ulvoDeviceHotPlugger>([] {
        ulvoDeviceHotPlugger::Options options;
        options.watchSystem = false;
        return options;
    }());
    ulvo::refptr<LibrarianController> controller { new LibrarianController(librarian) };
    DevicesController devices;
    testsupport::HotPlugRecorder events;
    QStringList messages;
    std::atomic<int> status { -1 };
    std::atomic<bool> reAttach { false };
};

} // namespace libjobstest
