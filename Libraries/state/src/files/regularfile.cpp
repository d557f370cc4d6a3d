#include "state/files/regularfile.h"

#include <QFile>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace RegularFile
{

namespace
{

// Closes a descriptor when it goes out of scope.
class Descriptor
{
public:
    explicit Descriptor(int fd)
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
    // Closes now; false when the close reports an error (a write that failed late).
    bool close()
    {
        const int fd = m_fd;
        m_fd = -1;
        return ::close(fd) == 0;
    }

private:
    int m_fd;
};

const char* kindOf(mode_t mode)
{
    if (S_ISDIR(mode))
        return "a folder";
    if (S_ISFIFO(mode))
        return "a FIFO";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "a device";
    if (S_ISSOCK(mode))
        return "a socket";
    return "not a regular file";
}

void warn(Category log, const QString& text)
{
    qCWarning(log).noquote() << text;
}

QString errorText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

ReadResult readResource(const QString& fileName, qint64 maxBytes, QByteArray& out, Category log, const char* noun)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return ReadResult::Missing;
    const QByteArray bytes = file.read(maxBytes + 1);
    if (bytes.size() > maxBytes) {
        warn(log, QStringLiteral("%1 %2 is larger than %3 bytes; it is not read").arg(noun, fileName).arg(maxBytes));
        return ReadResult::TooLarge;
    }
    out = bytes;
    return ReadResult::Read;
}

bool writeAll(int fd, const char* data, qint64 size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, static_cast<size_t>(std::min<qint64>(size, 1 << 20)));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        size -= written;
    }
    return true;
}

// Where a save of `path` writes: the path itself when it is a regular file or
// absent, the linked file when it is a link to a regular file; empty (logged)
// when it must not be replaced. `mode` gets the permissions to keep (0 for a new file).
QByteArray saveTarget(const QByteArray& path, const QString& fileName, mode_t& mode, Category log, const char* noun)
{
    mode = 0;
    struct stat info {
    };
    if (::lstat(path.constData(), &info) != 0) {
        if (errno == ENOENT)
            return path;
        warn(log,
            QStringLiteral("%1 %2 cannot be checked (%3); nothing is saved").arg(noun, fileName, errorText(errno)));
        return QByteArray();
    }
    if (S_ISREG(info.st_mode)) {
        mode = info.st_mode & 07777;
        return path;
    }
    if (!S_ISLNK(info.st_mode)) {
        warn(log,
            QStringLiteral("%1 %2 is %3, not a regular file; nothing is saved")
                .arg(noun, fileName, kindOf(info.st_mode)));
        return QByteArray();
    }
    struct stat linked {
    };
    const bool found = ::stat(path.constData(), &linked) == 0;
    if (!found || !S_ISREG(linked.st_mode)) {
        warn(log,
            QStringLiteral("%1 %2 is a link to %3, not to a regular file; nothing is saved")
                .arg(noun, fileName, QLatin1String(found ? kindOf(linked.st_mode) : "nothing")));
        return QByteArray();
    }
    const std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.constData(), nullptr), &std::free);
    if (!real) {
        warn(log,
            QStringLiteral("%1 %2 cannot be followed (%3); nothing is saved").arg(noun, fileName, errorText(errno)));
        return QByteArray();
    }
    mode = linked.st_mode & 07777;
    return QByteArray(real.get());
}

// Creates a new file beside `target` that no one else has opened; -1 on failure.
int createTemporary(const QByteArray& target, QByteArray& name)
{
    const int slash = target.lastIndexOf('/');
    const QByteArray folder = slash < 0 ? QByteArray() : target.left(slash + 1);
    const QByteArray base = slash < 0 ? target : target.mid(slash + 1);
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = folder + '.' + base + '.' + QByteArray::number(QRandomGenerator::global()->generate64(), 36) + ".tmp";
        // 0666 less the umask, as any new file of the user's.
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    errno = EEXIST;
    return -1;
}

// Makes a completed rename last through a power cut.
void syncFolderOf(const QByteArray& target)
{
    const int slash = target.lastIndexOf('/');
    const QByteArray folder = slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : target.left(slash);
    Descriptor fd(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() >= 0)
        ::fsync(fd.get());
}

} // namespace

ReadResult read(const QString& fileName, qint64 maxBytes, QByteArray& out, Category log, const char* noun)
{
    out.clear();
    if (fileName.startsWith(QLatin1Char(':')))
        return readResource(fileName, maxBytes, out, log, noun);

    // Non-blocking, so a FIFO without a writer cannot hold the open.
    Descriptor fd(::open(QFile::encodeName(fileName).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return ReadResult::Missing;
        warn(log,
            QStringLiteral("%1 %2 cannot be opened (%3); nothing is read from it")
                .arg(noun, fileName, errorText(errno)));
        return ReadResult::Failed;
    }
    struct stat info {
    };
    if (::fstat(fd.get(), &info) != 0) {
        warn(log,
            QStringLiteral("%1 %2 cannot be checked (%3); nothing is read from it")
                .arg(noun, fileName, errorText(errno)));
        return ReadResult::Failed;
    }
    if (!S_ISREG(info.st_mode)) {
        warn(log,
            QStringLiteral("%1 %2 is %3, not a regular file; nothing is read from it")
                .arg(noun, fileName, QLatin1String(kindOf(info.st_mode))));
        return ReadResult::NotRegular;
    }
    if (info.st_size > maxBytes) {
        warn(log,
            QStringLiteral("%1 %2 is too large to be read: %3 bytes, at most %4 are read")
                .arg(noun, fileName)
                .arg(info.st_size)
                .arg(maxBytes));
        return ReadResult::TooLarge;
    }

    // The size is a hint: the file may change while it is read (or report no
    // size at all), so the bound is kept by what is actually read. The bytes
    // go straight into the result, one more than the size read, so the end
    // shows without another pass; a file that grows meanwhile grows the buffer.
    const auto tooLarge = [&] {
        warn(
            log, QStringLiteral("%1 %2 is too large to be read: more than %3 bytes").arg(noun, fileName).arg(maxBytes));
        return ReadResult::TooLarge;
    };
    const qint64 limit = std::min<qint64>(maxBytes + 1, std::numeric_limits<int>::max());
    QByteArray bytes(static_cast<int>(std::min<qint64>(info.st_size + 1, limit)), Qt::Uninitialized);
    qint64 filled = 0;
    for (;;) {
        if (filled == bytes.size()) {
            if (filled >= limit)
                return tooLarge();
            bytes.resize(static_cast<int>(std::min<qint64>(limit, filled * 2 + 65536)));
        }
        const ssize_t got = ::read(fd.get(), bytes.data() + filled, static_cast<size_t>(bytes.size() - filled));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            warn(log,
                QStringLiteral("%1 %2 cannot be read (%3); nothing is read from it")
                    .arg(noun, fileName, errorText(errno)));
            return ReadResult::Failed;
        }
        if (got == 0)
            break;
        filled += got;
    }
    if (filled > maxBytes)
        return tooLarge();
    bytes.resize(static_cast<int>(filled));
    out = std::move(bytes);
    return ReadResult::Read;
}

bool save(const QString& fileName, const QByteArray& bytes, Category log, const char* noun)
{
    const QByteArray path = QFile::encodeName(fileName);
    if (path.isEmpty()) {
        warn(log, QStringLiteral("%1 without a name is not saved").arg(noun));
        return false;
    }
    mode_t mode = 0;
    const QByteArray target = saveTarget(path, fileName, mode, log, noun);
    if (target.isEmpty())
        return false;

    QByteArray temporary;
    Descriptor fd(createTemporary(target, temporary));
    if (fd.get() < 0) {
        warn(log,
            QStringLiteral("%1 %2 cannot be written (%3); the old file is kept").arg(noun, fileName, errorText(errno)));
        return false;
    }
    const auto fail = [&](const char* what) {
        const int error = errno;
        ::unlink(temporary.constData());
        warn(log, QStringLiteral("%1 %2 %3 (%4); the old file is kept").arg(noun, fileName, what, errorText(error)));
        return false;
    };
    if (mode != 0 && ::fchmod(fd.get(), mode) != 0)
        return fail("cannot keep its permissions");
    if (!writeAll(fd.get(), bytes.constData(), bytes.size()))
        return fail("cannot be written");
    if (::fsync(fd.get()) != 0)
        return fail("cannot be written to the disk");
    if (!fd.close())
        return fail("cannot be written");
    if (::rename(temporary.constData(), target.constData()) != 0)
        return fail("cannot be replaced");
    syncFolderOf(target);
    return true;
}

} // namespace RegularFile
