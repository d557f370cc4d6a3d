#include "libjobs/ejection/ejectdrivejob.h"

#include "libjobs/ejection/ejectionobservers.h"

#include "library/clientpaths.h"
#include "library/libraryaccess/asynchronouslibrarianrunner.h"
#include "library/librarycontrol/devicescontroller.h"
#include "library/librarycontrol/librariancontroller.h"
#include "library/librarycontrol/zoneplayerinterface.h"

#include "devices/ulvodevicehotplugger.h"

#include "jobs/framework/jobcontroller.h"

#include "state/files/configuration.h"
#include "state/translators/actiontranslators.h"
#include "state/translators/integertranslator.h"
#include "state/translators/stringtranslator.h"
#include "state/translators/twostatetranslator.h"

#include "ulvo/pathutils.h"

#include <QThreadPool>

#include <algorithm>
#include <thread>

namespace
{

const std::string kDevicesController = LibraryClientPaths::kDevicesController;

template <class T> T* translatorOf(const ulvo::refptr<Property>& property, ulvo::refptr<Translator>& holder)
{
    holder = property ? property->translator() : ulvo::refptr<Translator>();
    return qobject_cast<T*>(holder.get());
}

// The property at `path`, registered with `initial` when nobody has yet.
ulvo::refptr<Property> propertyAt(StateMap& map, const std::string& path, const State& initial)
{
    if (ulvo::refptr<Property> found = map.findProperty(path))
        return found;
    return map.registerProperty(path, initial, false);
}

ulvo::refptr<Property> switchAt(StateMap& map, const std::string& path)
{
    return propertyAt(map, path, TwoStateTranslator::createInitialState(false, false, "Off", "On", true));
}

ulvo::refptr<Property> triggerAt(StateMap& map, const std::string& path)
{
    return propertyAt(map, path, ActionTriggerTranslator::createInitialState(false, false, "Off", "On"));
}

bool isOn(const ulvo::refptr<Property>& property)
{
    ulvo::refptr<Translator> holder;
    const auto* twoState = translatorOf<TwoStateTranslator>(property, holder);
    return twoState && twoState->state();
}

void setOn(const ulvo::refptr<Property>& property, bool on)
{
    ulvo::refptr<Translator> holder;
    if (auto* twoState = translatorOf<TwoStateTranslator>(property, holder))
        if (twoState->state() != on)
            twoState->toggle(on);
}

void fire(const ulvo::refptr<Property>& property)
{
    ulvo::refptr<Translator> holder;
    if (auto* twoState = translatorOf<TwoStateTranslator>(property, holder))
        twoState->toggle(true);
}

void setText(const ulvo::refptr<Property>& property, const QString& text)
{
    ulvo::refptr<Translator> holder;
    if (auto* string = translatorOf<StringTranslator>(property, holder))
        if (StringTranslator::stringFromState(property->state()) != text)
            string->setString(text);
}

void setInteger(const ulvo::refptr<Property>& property, int value)
{
    ulvo::refptr<Translator> holder;
    if (auto* integer = translatorOf<IntegerTranslator>(property, holder))
        if (integer->getUnnormalized() != value)
            integer->setUnnormalized(value);
}

QString textOf(const ulvo::refptr<Property>& property)
{
    return property ? StringTranslator::stringFromState(property->state()) : QString();
}

// Runs the resets however the run ends.
class AtEnd
{
public:
    explicit AtEnd(std::function<void()> reset)
        : m_reset(std::move(reset))
    {
    }
    ~AtEnd() { m_reset(); }
    AtEnd(const AtEnd&) = delete;
    AtEnd& operator=(const AtEnd&) = delete;

private:
    std::function<void()> m_reset;
};

} // namespace

struct EjectDriveJob::Properties {
    QString name;
    ulvo::refptr<Property> currentDevice;
    ulvo::refptr<Property> nameOfDeviceBeingEjected;
    ulvo::refptr<Property> ejectionInProgress;
    ulvo::refptr<Property> ejectionBlocker;
    ulvo::refptr<Property> forceEjection;
    ulvo::refptr<Property> ejectionFailed;
    // Why the last release or unmount failed, for the box that tells of the
    // failure.
    ulvo::refptr<Property> ejectionFailureReason;
    // What a forced stop sets.
    ulvo::refptr<Property> stopAnalysis;
    ulvo::refptr<Property> recorderAbort;
    std::vector<ulvo::refptr<Property>> deckTrackNames; // deck 1 first
    std::vector<ulvo::refptr<Property>> deckUnloads;
};

EjectDriveJob::EjectDriveJob(const QString& devicePath, const ulvo::refptr<LibrarianController>& librarianController,
    const ulvo::refptr<StateMap>& stateMap, bool releaseOnly, bool wasCurrentDevice)
    : m_devicePath(devicePath)
    , m_root(ulvoUtils::path::getRootFromPath(devicePath))
    , m_controller(librarianController)
    , m_stateMap(stateMap)
    , m_releaseOnly(releaseOnly)
    , m_wasCurrentDevice(wasCurrentDevice)
    , m_numberOfDecks(stateMap ? Configuration::numberOfDecks(stateMap.get()) : 0)
    , m_removalDetector(std::make_unique<DeviceRemovalDetector>(m_root))
{
    m_clock.pause = &EjectDriveJob::sleepUnlessAborted;
    if (m_controller)
        m_hotPlugger = m_controller->hotPlugger();
    if (m_hotPlugger)
        m_hotPlugger->addObserver(m_removalDetector.get());
    registerProperties();
}

EjectDriveJob::~EjectDriveJob()
{
    if (m_hotPlugger)
        m_hotPlugger->removeObserver(m_removalDetector.get());
}

void EjectDriveJob::setClock(Clock clock)
{
    m_clock = std::move(clock);
}

bool EjectDriveJob::shouldAbort() const
{
    return abortFlag().load();
}

void EjectDriveJob::sleepUnlessAborted(std::chrono::milliseconds duration, const std::atomic<bool>& abort)
{
    constexpr std::chrono::milliseconds kStep { 20 };
    const auto end = std::chrono::steady_clock::now() + duration;
    for (auto now = std::chrono::steady_clock::now(); now < end && !abort.load();
         now = std::chrono::steady_clock::now())
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(end - now, kStep));
}

const std::atomic<bool>& EjectDriveJob::abortFlag() const
{
    return Job::shouldAbort(m_self);
}

void EjectDriveJob::pause(std::chrono::milliseconds duration) const
{
    if (!shouldAbort())
        m_clock.pause(duration, abortFlag());
}

void EjectDriveJob::registerProperties()
{
    m_properties = std::make_unique<Properties>();
    if (!m_stateMap)
        return;
    Properties& properties = *m_properties;
    StateMap& map = *m_stateMap;
    const auto text = StringTranslator::createInitialState("", false);
    properties.currentDevice = propertyAt(map, kDevicesController + "CurrentDevice", text);
    properties.nameOfDeviceBeingEjected = propertyAt(map, kDevicesController + "NameOfDeviceBeingEjected", text);
    properties.ejectionInProgress = switchAt(map, kDevicesController + "EjectionInProgress");
    properties.ejectionBlocker
        = propertyAt(map, kDevicesController + "EjectionBlocker", IntegerTranslator::createInitialState(0, 0, 15));
    properties.forceEjection = switchAt(map, kDevicesController + "ForceEjection");
    properties.ejectionFailed = switchAt(map, kDevicesController + "EjectionFailed");
    properties.ejectionFailureReason = propertyAt(map, kDevicesController + "EjectionFailureReason", text);
    properties.stopAnalysis = triggerAt(map, LibraryClientPaths::kStopAnalysis);
    properties.recorderAbort = switchAt(map, "/Engine/Mixer/Main/Recorder/Abort");
    for (unsigned deck = 1; deck <= m_numberOfDecks; ++deck) {
        const std::string prefix = "/Engine/Deck" + std::to_string(deck);
        properties.deckTrackNames.push_back(propertyAt(map, prefix + "/Track/TrackName", text));
        properties.deckUnloads.push_back(triggerAt(map, prefix + "/Unload"));
    }
}

void EjectDriveJob::run(ThreadWeaver::JobPointer self, ThreadWeaver::Thread*)
{
    m_self = self;
    Properties& properties = *m_properties;
    if (m_hotPlugger)
        properties.name = m_hotPlugger->deviceName(m_root);
    if (properties.name.isEmpty())
        properties.name = ulvoUtils::path::lastPathElement(m_root);
    reportProgressMessage(self, QStringLiteral("Preparing ejection of %1").arg(properties.name));
    const AtEnd resets([&]() {
        setOn(properties.ejectionFailed, false);
        setText(properties.ejectionFailureReason, QString());
        setOn(properties.forceEjection, false);
        setInteger(properties.ejectionBlocker, 0);
        setText(properties.nameOfDeviceBeingEjected, QString());
        setOn(properties.ejectionInProgress, false);
        if (DevicesController* devices = m_controller ? m_controller->devicesControllerPtr() : nullptr) {
            devices->setEjectionAbort({});
            devices->setDeviceBeingEjected(m_root, false);
        }
        // Tag edits held back while the drive was being ejected: written if
        // it stayed, kept until it is back if it went.
        if (m_controller)
            m_controller->writeDeferredTags();
        m_self.clear();
    });
    init(properties);

    Status status = Status_Failed;
    for (bool running = true; running;) {
        switch (checkPreconditions(properties)) {
        case kFree:
            if (eject(properties)) {
                status = Status_Success;
                running = false;
            } else if (m_gone || !m_hotPlugger) {
                running = false;
            } else {
                while (isOn(properties.ejectionFailed) && !shouldAbort())
                    pause(kBlockerPoll);
                // Without a devices controller the precondition check never
                // reports the abort: it is taken here.
                if (shouldAbort()) {
                    m_reAttach = true;
                    status = Status_Aborted;
                    running = false;
                }
            }
            break;
        case kBlocked:
            if (isOn(properties.forceEjection))
                forceStop(properties);
            break;
        case kAborted:
            m_reAttach = true;
            status = Status_Aborted;
            running = false;
            break;
        case kDriveGone:
        default:
            forceStop(properties);
            running = false;
            break;
        }
    }
    // A drive released but not taken away goes back to the library.
    if (status == Status_Aborted && m_released && !m_gone)
        giveBack();
    setStatus(status);
}

void EjectDriveJob::init(Properties& properties)
{
    // "CancelEjection" reaches this job also when the devices controller did
    // not start it (an ejection from the drive's row).
    if (DevicesController* devices = m_controller ? m_controller->devicesControllerPtr() : nullptr)
        devices->setEjectionAbort([this] { requestAbort(); });
    setText(properties.nameOfDeviceBeingEjected, properties.name);
    setOn(properties.ejectionInProgress, true);
    const QString current = textOf(properties.currentDevice);
    if (!current.isEmpty() && ulvoUtils::path::getRootFromPath(current) == m_root)
        setText(properties.currentDevice, QString());
}

int EjectDriveJob::checkPreconditions(Properties& properties)
{
    if (m_removalDetector->wasRemoved())
        return kDriveGone;
    DevicesController* devices = m_controller ? m_controller->devicesControllerPtr() : nullptr;
    if (!devices)
        return kFree;
    const int blockers = devices->isDeviceBlocked(m_root);
    setInteger(properties.ejectionBlocker, blockers);
    if (shouldAbort())
        return kAborted;
    if (blockers == 0)
        return kFree;
    pause(kBlockerPoll);
    return kBlocked;
}

bool EjectDriveJob::eject(Properties& properties)
{
    if (!m_hotPlugger)
        return false;
    if (!releaseDevice(properties)) {
        // Refused round after round, the ejection gives up as a refused
        // unmount does: the box tells who holds the drive, which stays in use.
        if (!m_released && !shouldAbort() && ++m_refusedReleaseRounds >= kReleaseRounds) {
            setText(properties.ejectionFailureReason, m_lastFailure);
            setOn(properties.ejectionFailed, true);
        }
        return false;
    }
    if (m_releaseOnly)
        return true;
    for (int attempt = 1; attempt <= kUnmountAttempts; ++attempt) {
        if (shouldAbort() || m_removalDetector->wasRemoved()) {
            if (!shouldAbort()) {
                if (m_libraryWasOpen)
                    m_controller->setDeviceEjectedImproperly(true, QString());
                m_gone = true;
            }
            return false;
        }
        if (unmountDevice(properties, *m_hotPlugger))
            return true;
        if (attempt < kUnmountAttempts)
            pause(kRetryPause);
    }
    setText(properties.ejectionFailureReason, m_lastFailure);
    setOn(properties.ejectionFailed, true);
    giveBack();
    if (shouldAbort())
        m_reAttach = true;
    return false;
}

bool EjectDriveJob::releaseDevice(Properties& properties)
{
    reportProgressMessage(m_self, QStringLiteral("Ejecting %1").arg(properties.name));
    // From here on no tag write starts on the drive outside the job queue
    // (it answers "in use" and is kept); one that marked the drive in use
    // before ends first, as do library saves already queued: none is dropped.
    DevicesController* const devices = m_controller->devicesControllerPtr();
    if (devices)
        devices->setDeviceBeingEjected(m_root, true);
    QThreadPool* saves = AsynchronousLibrarianRunner::getSavePool();
    while (saves && !saves->waitForDone(static_cast<int>(kBlockerPoll.count())))
        if (shouldAbort())
            return false;
    if (const ulvo::refptr<JobController> jobs = m_controller->jobController())
        while (jobs->isDriveInUse(m_root)) {
            if (shouldAbort())
                return false;
            pause(kBlockerPoll);
        }
    if (!m_released)
        m_libraryWasOpen = m_controller->hasLibraryOpenForWriting(m_root);
    for (int attempt = 1; attempt <= kReleaseAttempts && !shouldAbort(); ++attempt) {
        if (m_controller->releaseDevice(m_root, m_lastFailure)) {
            m_released = true;
            break;
        }
        if (attempt < kReleaseAttempts)
            pause(kRetryPause);
    }
    if (!m_released && !shouldAbort() && devices) {
        // The drive stays in use as it was until the next try: what was
        // held back for it goes now.
        devices->setDeviceBeingEjected(m_root, false);
        m_controller->writeDeferredTags();
    }
    return m_released && !shouldAbort();
}

bool EjectDriveJob::unmountDevice(Properties&, ulvoDeviceHotPlugger& hotPlugger)
{
    HotPlugObserver observer(m_root);
    if (!hotPlugger.addObserver(&observer)) {
        m_lastFailure = QStringLiteral("The system's drive watcher could not follow the ejection.");
        return false;
    }
    bool unmounted = false;
    if (!hotPlugger.unmount(m_root)) {
        m_lastFailure = QStringLiteral("The system no longer lists the drive.");
    } else {
        switch (observer.wait(m_clock.unmountTimeout, abortFlag())) {
        case HotPlugObserver::Outcome::Unmounted:
            unmounted = true;
            break;
        case HotPlugObserver::Outcome::Failed:
            m_lastFailure = observer.failure();
            break;
        case HotPlugObserver::Outcome::TimedOut:
            m_lastFailure = QStringLiteral("The system did not answer within %1 seconds.")
                                .arg(std::chrono::duration_cast<std::chrono::seconds>(m_clock.unmountTimeout).count());
            break;
        case HotPlugObserver::Outcome::Aborted:
            break;
        }
    }
    hotPlugger.removeObserver(&observer);
    if (unmounted)
        m_released = false;
    return unmounted;
}

void EjectDriveJob::giveBack()
{
    if (!m_released)
        return;
    // A library that does not open again is told by the controller's log;
    // the drive stays listed either way.
    (void)m_controller->addDevice(m_root);
    m_released = false;
}

void EjectDriveJob::forceStop(Properties& properties)
{
    DevicesController* devices = m_controller ? m_controller->devicesControllerPtr() : nullptr;
    if (!devices)
        return;
    const int blockers = devices->isDeviceBlocked(m_root);
    if (blockers & DevicesController::kAnalysed)
        fire(properties.stopAnalysis);
    if (blockers & DevicesController::kLoadedOnDeck) {
        for (std::size_t deck = 0; deck < properties.deckTrackNames.size(); ++deck)
            if (LibrarianController::isPathSubPathOf(textOf(properties.deckTrackNames[deck]), m_root))
                fire(properties.deckUnloads[deck]);
        if (ZonePlayerInterface* zonePlayer = m_controller->zonePlayerController())
            if (LibrarianController::isPathSubPathOf(zonePlayer->currentTrackPath(), m_root))
                zonePlayer->setEmptyCollection();
    }
    if (blockers & DevicesController::kUsedByJob)
        if (const ulvo::refptr<JobController> jobs = m_controller->jobController()) {
            jobs->requestAbortJobsUsingDrive(m_root);
            jobs->requestAbortJobsUsingAnyDrive();
        }
    if (blockers & DevicesController::kRecordedTo)
        setOn(properties.recorderAbort, true);
    pause(kRetryPause);
}
