#pragma once
// Takes a drive away from the program and, unless the system already ejects
// it, unmounts it. It waits for the drive's users (decks, jobs, analysis,
// recorder) to let go, or stops them when "ForceEjection" is on; then it
// releases the drive from the library (rounds of up to 10 tries; after 3
// refused rounds it gives up) and unmounts it through the hot plugger (up to
// 30 tries, each waiting at most 30 s). The devices controller's properties
// under "/Client/Librarian/DevicesController/" show the progress and are
// reset at the end; once it gives up, "EjectionFailed" is on and
// "EjectionFailureReason" tells why the last release or unmount failed,
// until the user ends the ejection (Aborted, the drive kept).
//
// Ends Success when the drive was released (and unmounted unless release-
// only), Aborted when the user aborted, Failed when it gave up (no hot
// plugger, the drive pulled out). Library saves already queued run to their
// end before the release.

#include "library/librarycontrol/driveejection.h"

#include "jobs/framework/job.h"

#include "state/statemap.h"

#include "ulvo/refcounted.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

class DeviceRemovalDetector;
class LibrarianController;
class ulvoDeviceHotPlugger;

class EjectDriveJob : public Job, public DriveEjection
{
public:
    // The pauses between tries and the wait for an unmount; tests replace them.
    struct Clock {
        // Sleeps `duration`, or less once `abort` is set.
        std::function<void(std::chrono::milliseconds duration, const std::atomic<bool>& abort)> pause;
        std::chrono::milliseconds unmountTimeout { 30000 };
    };
    // The real clock: sleeps in short steps, so an abort ends a pause soon.
    static void sleepUnlessAborted(std::chrono::milliseconds duration, const std::atomic<bool>& abort);

    static constexpr int kReleaseAttempts = 10;
    // Rounds of refused release tries before the ejection gives up.
    static constexpr int kReleaseRounds = 3;
    static constexpr int kUnmountAttempts = 30;
    static constexpr std::chrono::milliseconds kRetryPause { 1000 };
    static constexpr std::chrono::milliseconds kBlockerPoll { 100 };

    EjectDriveJob(const QString& devicePath, const ulvo::refptr<LibrarianController>& librarianController,
        const ulvo::refptr<StateMap>& stateMap, bool releaseOnly, bool wasCurrentDevice);
    ~EjectDriveJob() override;

    void setClock(Clock clock);

    QString devicePath() const override { return m_devicePath; }
    bool wasCurrentDevice() const override { return m_wasCurrentDevice; }
    bool shouldReAttachAfterFailure() const override { return m_reAttach.load(); }

protected:
    void run(ThreadWeaver::JobPointer self, ThreadWeaver::Thread* thread) override;

private:
    struct Properties;
    enum Precondition { kFree = 0, kBlocked = 1, kAborted = 2, kDriveGone = 3 };

    // Looks the properties up, registering the missing ones (on the
    // constructing thread: the state map makes translators on its idle thread).
    void registerProperties();
    void init(Properties& properties);
    int checkPreconditions(Properties& properties);
    bool eject(Properties& properties);
    bool releaseDevice(Properties& properties);
    bool unmountDevice(Properties& properties, ulvoDeviceHotPlugger& hotPlugger);
    void forceStop(Properties& properties);
    bool shouldAbort() const;
    // The clock's pause, skipped once an abort was requested.
    void pause(std::chrono::milliseconds duration) const;
    const std::atomic<bool>& abortFlag() const;
    // Gives a released drive back to the library (the ejection stopped).
    void giveBack();

    const QString m_devicePath;
    const QString m_root;
    const ulvo::refptr<LibrarianController> m_controller;
    const ulvo::refptr<StateMap> m_stateMap;
    const bool m_releaseOnly;
    const bool m_wasCurrentDevice;
    const unsigned m_numberOfDecks;
    std::atomic<bool> m_reAttach { false };
    bool m_gone = false;
    bool m_released = false;
    // Whether the drive's library was open for writing when the release
    // began: only such a drive, pulled out meanwhile, is told of as pulled
    // out improperly.
    bool m_libraryWasOpen = false;
    int m_refusedReleaseRounds = 0;
    // Why the last release or unmount attempt failed, in words for the user.
    QString m_lastFailure;
    std::shared_ptr<ulvoDeviceHotPlugger> m_hotPlugger;
    std::unique_ptr<DeviceRemovalDetector> m_removalDetector;
    Clock m_clock;
    ThreadWeaver::JobPointer m_self;
    std::unique_ptr<Properties> m_properties;
};
