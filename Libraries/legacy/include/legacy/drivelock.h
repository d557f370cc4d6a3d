#pragma once
// The drive database's one writer at a time: an exclusive lock (flock) on
// the file "KESTROMDJ2/qbeWork.lock" beside the workspace, taken before
// anything of the database is read and held until the lock object goes. The
// lock goes with the process, so a killed writer never keeps it.

#include "legacy/drivetargets.h"

#include <chrono>
#include <memory>
#include <string>

namespace ulvo
{
class ExclusiveFileLock;
} // namespace ulvo

namespace Legacy
{

class DriveLock
{
public:
    // The lock, waiting at most `wait` while another writer holds it; null
    // with `why` ("the drive's database is in use" when it stayed held).
    [[nodiscard]] static std::unique_ptr<DriveLock> take(
        const DriveTargets& targets, std::chrono::milliseconds wait, std::string& why);

    ~DriveLock();
    DriveLock(const DriveLock&) = delete;
    DriveLock& operator=(const DriveLock&) = delete;

private:
    explicit DriveLock(std::unique_ptr<ulvo::ExclusiveFileLock> lock);

    std::unique_ptr<ulvo::ExclusiveFileLock> m_lock;
};

} // namespace Legacy
