#pragma once
// One holder at a time across processes: an exclusive lock (flock) on a
// lock file, taken with a bounded wait and held until the object goes. The
// lock goes with the process, so a killed holder never keeps it. The lock
// file is opened without following a link in its place.
//
// The lock file lives only while somebody holds it: the holder removes it
// as it lets go, so no lock file is left behind on a drive that was only
// read or written. A taker that waited on the file a holder removed finds,
// once it has the lock, that the path no longer names its file, and takes
// the lock of the file now there (made when missing) instead.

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

    // Lets go and removes the lock file (while it still is this lock's).
    ~ExclusiveFileLock();
    ExclusiveFileLock(const ExclusiveFileLock&) = delete;
    ExclusiveFileLock& operator=(const ExclusiveFileLock&) = delete;

    // Whether some process holds the lock on `file` now. Makes no file (a
    // missing one is not held); the probe holds a shared lock for a moment,
    // so a taker without a wait at that moment finds it in use.
    static bool isHeld(const std::string& file);

    // Whether `fd` is the file `path` names now (not a removed one, not one
    // put in its place since).
    static bool namesOpenFile(const std::string& path, int fd);

private:
    ExclusiveFileLock(int fd, std::string file);

    int m_fd;
    std::string m_file;
};

} // namespace ulvo
