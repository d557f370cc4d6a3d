#include "ulvo/exclusivefilelock.h"

#include <cerrno>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ulvo
{

namespace
{

constexpr std::chrono::milliseconds kPoll { 20 };

int openLockFile(const std::string& file)
{
    int fd = -1;
    do
        fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    while (fd < 0 && errno == EINTR);
    return fd;
}

} // namespace

ExclusiveFileLock::ExclusiveFileLock(int fd, std::string file)
    : m_fd(fd)
    , m_file(std::move(file))
{
}

ExclusiveFileLock::~ExclusiveFileLock()
{
    // Removed while still held: a waiter on it looks again once it has it.
    if (namesOpenFile(m_file, m_fd))
        ::unlink(m_file.c_str());
    ::close(m_fd);
}

bool ExclusiveFileLock::namesOpenFile(const std::string& path, int fd)
{
    struct stat open = {};
    struct stat named = {};
    return ::fstat(fd, &open) == 0 && ::lstat(path.c_str(), &named) == 0 && open.st_dev == named.st_dev
        && open.st_ino == named.st_ino;
}

bool ExclusiveFileLock::isHeld(const std::string& file)
{
    int fd = -1;
    do
        fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return false;
    int result = -1;
    do
        result = ::flock(fd, LOCK_SH | LOCK_NB);
    while (result != 0 && errno == EINTR);
    const bool held = result != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

std::unique_ptr<ExclusiveFileLock> ExclusiveFileLock::take(
    const std::string& file, std::chrono::milliseconds wait, std::string& why)
{
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        const int fd = openLockFile(file);
        if (fd < 0) {
            why = "the lock file " + file + " cannot be made";
            return nullptr;
        }
        bool locked = false;
        for (;;) {
            if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
                locked = true;
                break;
            }
            if (errno != EWOULDBLOCK && errno != EINTR) {
                ::close(fd);
                why = "the lock file " + file + " cannot be locked";
                return nullptr;
            }
            if (std::chrono::steady_clock::now() >= deadline)
                break;
            std::this_thread::sleep_for(kPoll);
        }
        // The holder before removed the file this one waited on: the lock
        // is that of the file at the path now.
        if (locked && namesOpenFile(file, fd))
            return std::unique_ptr<ExclusiveFileLock>(new ExclusiveFileLock(fd, file));
        ::close(fd);
        if (!locked || std::chrono::steady_clock::now() >= deadline)
            break;
    }
    why = "in use";
    return nullptr;
}

} // namespace ulvo
