#pragma once
// The older controller's compatibility check of a device's tracks: every
// track still unchecked (integer metadata 12 at 2) has its file's tags read
// and gets 1 when the older controller plays it, else 0 (the rule of
// TrackTags::markZvx7000Compatibility); checked tracks are not read again.
// A file that cannot be read keeps 2. The verdicts are saved track by track,
// so an aborted check keeps what it stored. A device whose tracks cannot be
// read fails the check: it never passes for one with nothing to check.

#include "jobs/framework/drivelocks.h"
#include "jobs/framework/job.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>

namespace librarian
{
class Device;
class Librarian;
} // namespace librarian

namespace ZvxCompatibility
{

// The status a new track has until it is checked.
inline constexpr int kUnchecked = 2;
// The databases whose tracks are checked: the device's own library, files,
// iTunes, Serato and Traktor (not Rekordbox).
inline constexpr int kCheckedDatabases = 31;

struct Progress {
    // Called after each unchecked track: the fraction done (index / count)
    // and the tracks left, the current one included.
    std::function<void(float fraction, int remaining)> step;
};

// Failed: the tracks of one of the device's libraries could not be read;
// none is checked.
enum class Outcome { Done, Aborted, Failed };

// Checks the device's unchecked tracks in order; stops at the abort flag.
Outcome checkDevice(librarian::Librarian& librarian, const librarian::Device& device, const std::atomic<bool>& abort,
    const Progress& progress);

} // namespace ZvxCompatibility

class ZvxCompatibilityJob : public Job
{
public:
    ZvxCompatibilityJob(std::shared_ptr<librarian::Librarian> librarian, std::shared_ptr<librarian::Device> device);
    ~ZvxCompatibilityJob() override;

    void requestAbort() override;

protected:
    void run(ThreadWeaver::JobPointer self, ThreadWeaver::Thread* thread) override;

private:
    // The drive locks, as the packing jobs keep them: the first path on a
    // drive reports it in use, the release of the last one done.
    void lockResource(const ThreadWeaver::JobPointer& self, const QString& path);
    void releaseResource(const ThreadWeaver::JobPointer& self, const QString& path);

    const std::shared_ptr<librarian::Librarian> m_librarian;
    const std::shared_ptr<librarian::Device> m_device;
    DriveLocks m_driveLocks;
};
