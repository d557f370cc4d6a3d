#pragma once
// One holder at a time across processes: an exclusive lock (flock) on a
// lock file, taken with a bounded wait and held until the object goes. The
// lock goes with the process, so a killed holder never keeps it. The lock
// file is opened without following a link in its place.

#include <chrono>
#include <memory>
#include <string>

namespace ulvo
{

class ExclusiveFileLock
{
public:
    // The lock on `file` (made when missing; its folder must exist), waiting
    // at most `wait` while another holder has it; null with `why` ("in use"
    // when it stayed held, else what failed).
    [[nodiscard]] static std::unique_ptr<ExclusiveFileLock> take(
        const std::string& file, std::chrono::milliseconds wait, std::string& why);

    ~ExclusiveFileLock();
    ExclusiveFileLock(const ExclusiveFileLock&) = delete;
    ExclusiveFileLock& operator=(const ExclusiveFileLock&) = delete;

private:
    explicit ExclusiveFileLock(int fd);

    int m_fd;
};

} // namespace ulvo
