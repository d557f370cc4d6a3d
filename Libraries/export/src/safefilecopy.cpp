#include "export/safefilecopy.h"

#include <QByteArray>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace fs = std::filesystem;

const char* const SafeFileCopy::kTemporaryPrefix = ".ulvopack-";

namespace
{

// A descriptor closed at the end of its scope (a close error is taken
// earlier, by closeChecked, where it matters).
class Descriptor
{
public:
    explicit Descriptor(int fd = -1)
        : m_fd(fd)
    {
    }
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return m_fd; }
    // 0, or the errno of the close.
    int closeChecked()
    {
        const int fd = m_fd;
        m_fd = -1;
        return ::close(fd) == 0 ? 0 : errno;
    }

private:
    int m_fd;
};

QString systemText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// A copy to write out: its temporary file and the file system it is on.
struct WrittenFile {
    const QByteArray* path;
    dev_t device;
};

// 0, or the errno of the first failure. The copies are opened one at a
// time (a batch may hold more of them than the process may have open).
int writeOut(const std::vector<WrittenFile>& files)
{
    // One wait for the drive, not one per copy (each fdatasync flushes the
    // drive's cache again): each file system is written out once (syncfs:
    // every copy's data and the names' metadata), each copy is asked whether
    // its own writing failed (sync_file_range waits for its pages and gives
    // their error), and the drive's cache is flushed once, by an fdatasync of
    // one copy per file system (which a FAT drive's syncfs does not do).
    // One descriptor per file system, of its first copy (whose file system
    // was read when it was written).
    std::vector<std::pair<dev_t, std::unique_ptr<Descriptor>>> systems;
    for (const WrittenFile& file : files) {
        const auto known = std::find_if(systems.begin(), systems.end(),
            [&](const std::pair<dev_t, std::unique_ptr<Descriptor>>& system) { return system.first == file.device; });
        if (known != systems.end())
            continue;
        auto fd = std::make_unique<Descriptor>(::open(file.path->constData(), O_RDONLY | O_CLOEXEC));
        if (fd->get() < 0)
            return errno;
        systems.emplace_back(file.device, std::move(fd));
    }
    bool whole = true;
    for (const auto& system : systems)
        whole = ::syncfs(system.second->get()) == 0 && whole;
    // `step` on each copy in turn; 0 or the errno of the first failure.
    const auto eachCopy = [&files](int (*step)(int)) {
        for (const WrittenFile& file : files) {
            const Descriptor fd(::open(file.path->constData(), O_RDONLY | O_CLOEXEC));
            if (fd.get() < 0 || step(fd.get()) != 0)
                return errno;
        }
        return 0;
    };
    if (!whole) {
        // An error somewhere on the file system: each copy written out on its
        // own, so that the error found is the copy's.
        return eachCopy(&::fdatasync);
    }
    if (const int error = eachCopy([](int fd) {
            constexpr unsigned kWaitAndCheck
                = SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER;
            return ::sync_file_range(fd, 0, 0, kWaitAndCheck);
        }))
        return error;
    for (const auto& system : systems)
        if (::fdatasync(system.second->get()) != 0)
            return errno;
    return 0;
}

// The permissions a file created by the user gets (0666 less the umask),
// read without changing the process's umask.
mode_t defaultFileMode()
{
    static const mode_t mode = [] {
        mode_t mask = 022;
        QFile status(QStringLiteral("/proc/self/status"));
        if (status.open(QIODevice::ReadOnly)) {
            for (QByteArray line = status.readLine(); !line.isEmpty(); line = status.readLine())
                if (line.startsWith("Umask:")) {
                    bool ok = false;
                    const uint value = line.mid(6).trimmed().toUInt(&ok, 8);
                    if (ok)
                        mask = static_cast<mode_t>(value);
                }
        }
        return static_cast<mode_t>(0666 & ~mask);
    }();
    return mode;
}

// Writes all of `length` bytes; 0 or the errno (EIO for a write that took nothing).
int writeAll(int fd, const char* data, std::size_t length)
{
    while (length > 0) {
        const ssize_t written = ::write(fd, data, length);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (written == 0)
            return EIO;
        data += written;
        length -= static_cast<std::size_t>(written);
    }
    return 0;
}

// The bytes of `in` into `out` in chunks, the abort flag tested before each.
// The kernel copies (copy_file_range) where it can; read and write do the rest.
SafeFileCopy::Result copyBytes(int in, int out, std::int64_t size, const std::atomic<bool>& abort)
{
    SafeFileCopy::Result result;
    bool kernelCopy = true;
    std::unique_ptr<char[]> buffer;
    std::int64_t done = 0;
    while (done < size) {
        if (abort.load(std::memory_order_relaxed)) {
            result.status = SafeFileCopy::Status::Aborted;
            return result;
        }
        const std::size_t chunk
            = static_cast<std::size_t>(std::min<std::int64_t>(size - done, SafeFileCopy::kChunkBytes));
        if (kernelCopy) {
            const ssize_t copied = ::copy_file_range(in, nullptr, out, nullptr, chunk, 0);
            if (copied > 0) {
                done += copied;
                continue;
            }
            if (copied < 0 && errno == EINTR)
                continue;
            if (copied < 0 && errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP
                && errno != EBADF) {
                result.error = systemText(errno);
                return result;
            }
            // Not here (another file system, an old kernel): plain reads and
            // writes from where the kernel stopped. A source that ended early
            // (copied 0) is told by the read below.
            kernelCopy = false;
        }
        if (!buffer)
            buffer.reset(new char[SafeFileCopy::kChunkBytes]);
        const ssize_t got = ::read(in, buffer.get(), chunk);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            result.error = systemText(errno);
            return result;
        }
        if (got == 0) {
            result.error = QStringLiteral("The file became shorter while it was copied");
            return result;
        }
        if (const int error = writeAll(out, buffer.get(), static_cast<std::size_t>(got))) {
            result.error = systemText(error);
            return result;
        }
        done += got;
    }
    result.status = SafeFileCopy::Status::Copied;
    result.bytes = done;
    return result;
}

// Moves the finished temporary file onto its name: without `replace` only
// while the name is free.
int renameOnto(const QByteArray& from, const QByteArray& to, bool replace)
{
    if (replace)
        return ::rename(from.constData(), to.constData()) == 0 ? 0 : errno;
#ifdef RENAME_NOREPLACE
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
#endif
    // A file system without the flag: a hard link fails on a taken name too.
    if (::link(from.constData(), to.constData()) == 0) {
        ::unlink(from.constData());
        return 0;
    }
    if (errno == EEXIST)
        return EEXIST;
    // Neither (FAT has no links): test, then rename.
    struct stat existing {
    };
    if (::lstat(to.constData(), &existing) == 0)
        return EEXIST;
    return ::rename(from.constData(), to.constData()) == 0 ? 0 : errno;
}

} // namespace

SafeFileCopy::Pending::~Pending()
{
    discard();
}

SafeFileCopy::Pending::Pending(Pending&& other) noexcept
    : m_temporary(std::move(other.m_temporary))
    , m_destination(std::move(other.m_destination))
    , m_replace(other.m_replace)
    , m_synced(other.m_synced)
    , m_bytes(other.m_bytes)
    , m_device(other.m_device)
{
    other.m_temporary.clear();
}

SafeFileCopy::Pending& SafeFileCopy::Pending::operator=(Pending&& other) noexcept
{
    if (this != &other) {
        discard();
        m_temporary = std::move(other.m_temporary);
        m_destination = std::move(other.m_destination);
        m_replace = other.m_replace;
        m_synced = other.m_synced;
        m_bytes = other.m_bytes;
        m_device = other.m_device;
        other.m_temporary.clear();
    }
    return *this;
}

void SafeFileCopy::Pending::discard()
{
    if (!m_temporary.isEmpty())
        ::unlink(m_temporary.constData());
    m_temporary.clear();
}

SafeFileCopy::Result SafeFileCopy::copy(
    const QString& source, const QString& destination, bool replace, const std::atomic<bool>& abort)
{
    Pending pending;
    Result result = write(source, destination, replace, abort, pending);
    if (result.status != Status::Copied)
        return result;
    std::vector<Pending*> one { &pending };
    result = sync(one);
    if (result.status != Status::Copied)
        return result;
    return name(pending);
}

SafeFileCopy::Result SafeFileCopy::write(
    const QString& source, const QString& destination, bool replace, const std::atomic<bool>& abort, Pending& pending)
{
    pending.discard();
    Result result;
    const QByteArray sourcePath = source.toUtf8();
    const QByteArray destinationPath = destination.toUtf8();
    Descriptor in(::open(sourcePath.constData(), O_RDONLY | O_CLOEXEC));
    if (in.get() < 0) {
        result.status = errno == ENOENT ? Status::SourceMissing : Status::Failed;
        result.error = systemText(errno);
        return result;
    }
    struct stat sourceStatus {
    };
    if (::fstat(in.get(), &sourceStatus) != 0 || !S_ISREG(sourceStatus.st_mode)) {
        result.error = S_ISREG(sourceStatus.st_mode) ? systemText(errno) : QStringLiteral("Not a regular file");
        return result;
    }

    const int slash = destinationPath.lastIndexOf('/');
    QByteArray temporary = destinationPath.left(slash + 1) + kTemporaryPrefix + "XXXXXX";
    Descriptor out(::mkostemp(temporary.data(), O_CLOEXEC));
    if (out.get() < 0) {
        result.error = systemText(errno);
        return result;
    }
    // Whatever happens from here, the temporary file goes with `pending`.
    pending.m_temporary = temporary;
    pending.m_destination = destination;
    pending.m_replace = replace;
    pending.m_synced = false;

    // The copy carries the user's default permissions, not the source's.
    ::fchmod(out.get(), defaultFileMode());
    const std::int64_t size = sourceStatus.st_size;
    result = copyBytes(in.get(), out.get(), size, abort);
    if (result.status != Status::Copied) {
        pending.discard();
        return result;
    }
    result.status = Status::Failed;
    struct stat written {
    };
    if (::fstat(out.get(), &written) != 0) {
        result.error = systemText(errno);
        pending.discard();
        return result;
    }
    if (written.st_size != size) {
        result.error = QStringLiteral("The copy holds %1 bytes of %2").arg(written.st_size).arg(size);
        pending.discard();
        return result;
    }
    // The drive starts writing it out now, while the next copies are written.
    (void)::sync_file_range(out.get(), 0, 0, SYNC_FILE_RANGE_WRITE);
    if (const int error = out.closeChecked()) {
        result.error = systemText(error);
        pending.discard();
        return result;
    }
    pending.m_bytes = size;
    pending.m_device = static_cast<std::uint64_t>(written.st_dev);
    result.status = Status::Copied;
    result.bytes = size;
    return result;
}

SafeFileCopy::Result SafeFileCopy::sync(std::vector<Pending*>& pending)
{
    Result result;
    std::vector<Pending*> copies;
    std::vector<WrittenFile> files;
    for (Pending* copy : pending) {
        if (!copy || copy->isEmpty())
            continue;
        files.push_back({ &copy->m_temporary, static_cast<dev_t>(copy->m_device) });
        copies.push_back(copy);
    }
    if (const int error = writeOut(files)) {
        result.error = systemText(error);
        return result;
    }
    for (Pending* copy : copies)
        copy->m_synced = true;
    result.status = Status::Copied;
    return result;
}

SafeFileCopy::Result SafeFileCopy::name(Pending& pending)
{
    Result result;
    if (pending.isEmpty() || !pending.m_synced) {
        result.error = QStringLiteral("The copy was not written out to the drive");
        pending.discard();
        return result;
    }
    if (const int error = renameOnto(pending.m_temporary, pending.m_destination.toUtf8(), pending.m_replace)) {
        result.status = error == EEXIST ? Status::TargetTaken : Status::Failed;
        result.error = systemText(error);
        pending.discard();
        return result;
    }
    pending.m_temporary.clear();
    result.status = Status::Copied;
    result.bytes = pending.m_bytes;
    return result;
}

bool SafeFileCopy::isTemporaryName(const QString& fileName)
{
    return fileName.startsWith(QLatin1String(kTemporaryPrefix));
}

int SafeFileCopy::removeLeftovers(const QString& folder)
{
    int removed = 0;
    std::error_code error;
    fs::recursive_directory_iterator entry(fs::path(folder.toStdString()), fs::directory_options::none, error);
    for (; !error && entry != fs::recursive_directory_iterator(); entry.increment(error)) {
        std::error_code ignored;
        if (!entry->is_regular_file(ignored) || entry->is_symlink(ignored))
            continue;
        if (isTemporaryName(QString::fromStdString(entry->path().filename().string()))
            && fs::remove(entry->path(), ignored))
            ++removed;
    }
    return removed;
}
