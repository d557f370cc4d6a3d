#include "legacy/drivelock.h"

#include "legacy/util.h"

#include "ulvo/exclusivefilelock.h"

namespace Legacy
{

DriveLock::DriveLock(std::unique_ptr<ulvo::ExclusiveFileLock> lock)
    : m_lock(std::move(lock))
{
}

DriveLock::~DriveLock() = default;

std::unique_ptr<DriveLock> DriveLock::take(
    const DriveTargets& targets, std::chrono::milliseconds wait, std::string& why)
{
    const std::string file = targets.databaseRoot() + DriveTargets::kLockFile;
    why = targets.refusal(file, DriveWriter::Workspace);
    if (!why.empty())
        return nullptr;
    Util::createFoldersAlong(file);
    std::unique_ptr<ulvo::ExclusiveFileLock> lock = ulvo::ExclusiveFileLock::take(file, wait, why);
    if (!lock) {
        if (why == "in use")
            why = "the drive's database is in use";
        return nullptr;
    }
    return std::unique_ptr<DriveLock>(new DriveLock(std::move(lock)));
}

} // namespace Legacy
