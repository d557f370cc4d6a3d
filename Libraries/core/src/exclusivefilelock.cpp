#include "ulvo/exclusivefilelock.h"

#include <cerrno>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace ulvo
{

namespace
{

constexpr std::chrono::milliseconds kPoll { 20 };

} // namespace

ExclusiveFileLock::ExclusiveFileLock(int fd)
    : m_fd(fd)
{
}

ExclusiveFileLock::~ExclusiveFileLock()
{
    ::close(m_fd);
}

std::unique_ptr<ExclusiveFileLock> ExclusiveFileLock::take(
    const std::string& file, std::chrono::milliseconds wait, std::string& why)
{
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
            return std::unique_ptr<ExclusiveFileLock>(new ExclusiveFileLock(fd));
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
    why = "in use";
    return nullptr;
}

} // namespace ulvo
