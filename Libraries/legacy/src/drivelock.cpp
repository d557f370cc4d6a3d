#include "legacy/drivelock.h"

#include "legacy/util.h"

#include <cerrno>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace Legacy
{

namespace
{

constexpr std::chrono::milliseconds kPoll { 20 };

} // namespace

DriveLock::DriveLock(int fd)
    : m_fd(fd)
{
}

DriveLock::~DriveLock()
{
    ::close(m_fd);
}

std::unique_ptr<DriveLock> DriveLock::take(
    const DriveTargets& targets, std::chrono::milliseconds wait, std::string& why)
{
    const std::string file = targets.databaseRoot() + DriveTargets::kLockFile;
    why = targets.refusal(file, DriveWriter::Workspace);
    if (!why.empty())
        return nullptr;
    Util::createFoldersAlong(file);
    int fd = -1;
    do
        fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        why = "the lock file " + file + " cannot be made";
        return nullptr;
    }
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            return std::unique_ptr<DriveLock>(new DriveLock(fd));
        if (errno != EWOULDBLOCK && errno != EINTR) {
            ::close(fd);
            why = "the lock file " + file + " cannot be locked";
            return nullptr;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            break;
        std::this_thread::sleep_for(kPoll);
    }
    ::close(fd);
    why = "the drive's database is in use";
    return nullptr;
}

} // namespace Legacy
