#include "legacy/drivefile.h"

#include "legacy/engine/enginelogging.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Legacy
{

namespace
{

bool writeAll(int fd, const std::vector<std::uint8_t>& bytes)
{
    return writeAllBytes(fd, bytes.data(), bytes.size());
}

void warn(const char* what, const std::string& path)
{
    qCWarning(log_legacy).noquote() << QStringLiteral("%1 %2: %3")
                                           .arg(QString::fromLatin1(what), QString::fromStdString(path),
                                               QString::fromLocal8Bit(std::strerror(errno)));
}

} // namespace

bool writeAllBytes(int fd, const void* data, std::size_t size)
{
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, bytes + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

FileRead readDriveFile(const std::string& path, std::size_t limit, std::vector<std::uint8_t>& bytes)
{
    bytes.clear();
    // Non-blocking, so that a FIFO in a file's place cannot hold the reader.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return errno == ENOENT || errno == ENOTDIR ? FileRead::Missing : FileRead::Failed;
    struct stat info {
    };
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return FileRead::Failed;
    }
    if (static_cast<std::uint64_t>(info.st_size) > limit) {
        ::close(fd);
        return FileRead::TooLarge;
    }
    bytes.resize(static_cast<std::size_t>(info.st_size));
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ::close(fd);
            bytes.clear();
            return FileRead::Failed;
        }
        if (n == 0)
            break; // shrank meanwhile: what is there
        done += static_cast<std::size_t>(n);
    }
    bytes.resize(done);
    ::close(fd);
    return FileRead::Ok;
}

bool writeNewDriveFile(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        warn("cannot create", path);
        return false;
    }
    const bool written = writeAll(fd, bytes);
    const bool closed = ::close(fd) == 0;
    if (written && closed)
        return true;
    warn("cannot write", path);
    ::unlink(path.c_str());
    return false;
}

bool replaceDriveFile(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    // One name per file: a killed write leaves a temporary the next write
    // of the file takes again, never one more.
    const std::string name = path + kReplacementSuffix;
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        warn("cannot create a temporary file for", path);
        return false;
    }
    // The mode the drive's other files have; a file system without modes
    // (FAT) may refuse it, which does not matter.
    static_cast<void>(::fchmod(fd, 0644));
    const bool ok = writeAll(fd, bytes) && ::fsync(fd) == 0;
    const bool closed = ::close(fd) == 0;
    if (ok && closed && ::rename(name.c_str(), path.c_str()) == 0)
        return true;
    warn("cannot write", path);
    ::unlink(name.c_str());
    return false;
}

} // namespace Legacy
