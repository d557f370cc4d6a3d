#include "ulvo/stdfile.h"

#include "ulvo/filedescriptor.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(log_ulvo_file_std, "ulvo.file.std", QtWarningMsg)

class ulvoStdFilePrivate
{
public:
    ulvoStdFilePrivate(const std::string& path, std::shared_ptr<ulvoFileLock> lock)
        : file(QString::fromStdString(path))
        , path(path)
        , lock(std::move(lock))
    {
    }

    // Closes the file and its descriptor; the descriptor is this object's own,
    // opened and closed here (QFile only reads and writes through it), so every
    // raw call on it (pread, pwrite, fsync, the locks) is between the two.
    void closeFile()
    {
        file.close();
        if (descriptor && !descriptor->close())
            qCWarning(log_ulvo_file_std) << "Closing" << QString::fromStdString(path)
                                         << "failed:" << std::strerror(errno);
        descriptor.reset();
    }

    QFile file;
    std::optional<ulvo::FileDescriptor> descriptor;
    const std::string path;
    const std::shared_ptr<ulvoFileLock> lock;
};

namespace
{

QIODevice::OpenMode qtOpenMode(ulvoFile::OpenMode mode)
{
    // Unbuffered: several handles of one path (database connections, readers
    // and the tag writer) must see each other's writes without stale buffers.
    QIODevice::OpenMode qt = QIODevice::Unbuffered;
    if (mode & ulvoFile::in)
        qt |= QIODevice::ReadOnly;
    if (mode & ulvoFile::out)
        qt |= QIODevice::WriteOnly;
    if (mode & ulvoFile::app)
        qt |= QIODevice::Append;
    if (mode & ulvoFile::trunc)
        qt |= QIODevice::Truncate;
    if (!(mode & ulvoFile::binary))
        qt |= QIODevice::Text;
    return qt;
}

// The flags QFile would open the path with: writing creates the file, and
// writing without reading or appending starts it empty.
int posixOpenFlags(ulvoFile::OpenMode mode)
{
    const bool append = (mode & ulvoFile::app) != 0;
    const bool write = (mode & ulvoFile::out) != 0 || append;
    const bool read = (mode & ulvoFile::in) != 0;
    int flags = O_CLOEXEC | (read && write ? O_RDWR : write ? O_WRONLY : O_RDONLY);
    if (write)
        flags |= O_CREAT;
    if (append)
        flags |= O_APPEND;
    if ((mode & ulvoFile::trunc) != 0 || (write && !read && !append))
        flags |= O_TRUNC;
    return flags;
}

} // namespace

ulvoStdFile::ulvoStdFile(const std::string& path, std::shared_ptr<ulvoFileLock> lock)
    : d(std::make_unique<ulvoStdFilePrivate>(path, std::move(lock)))
{
}

ulvoStdFile::~ulvoStdFile()
{
    d->closeFile();
    if (d->lock)
        d->lock->erase();
}

const std::string& ulvoStdFile::fileName() const
{
    return d->path;
}

bool ulvoStdFile::open(OpenMode mode)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    d->closeFile();
    if ((mode & (in | out | app)) == 0)
        return false;
    // The name as QFile spells it for the file system.
    const QByteArray name = QFile::encodeName(QString::fromStdString(d->path));
    const int fd = ::open(name.constData(), posixOpenFlags(mode), 0666);
    if (fd < 0) {
        qCDebug(log_ulvo_file_std) << "Failed to open file (" << QString::fromStdString(d->path)
                                   << "). Error message is:" << std::strerror(errno);
        return false;
    }
    d->descriptor.emplace(fd);
    struct stat info = {};
    if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
        qCDebug(log_ulvo_file_std) << "Failed to open file (" << QString::fromStdString(d->path)
                                   << "): it is a folder or cannot be read";
        d->closeFile();
        return false;
    }
    if (!d->file.open(fd, qtOpenMode(mode), QFileDevice::DontCloseHandle)) {
        qCDebug(log_ulvo_file_std) << "Failed to open file (" << QString::fromStdString(d->path)
                                   << "). Error message is:" << d->file.errorString();
        d->closeFile();
        return false;
    }
    if (mode & out)
        d->file.seek(d->file.size());
    return true;
}

void ulvoStdFile::close()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    d->closeFile();
}

ulvo::refptr<ulvoFile> ulvoStdFile::clone()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return ulvo::refptr<ulvoFile>(new ulvoStdFile(d->path, d->lock ? d->lock->clone() : nullptr));
}

std::int64_t ulvoStdFile::read(char* buffer, std::int64_t count)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    if (!d->file.isReadable() || count < 0)
        return -1;
    return d->file.read(buffer, count);
}

std::int64_t ulvoStdFile::write(const char* buffer, std::int64_t count)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    const std::int64_t written = d->file.isWritable() && count >= 0 ? d->file.write(buffer, count) : -1;
    if (written < 0)
        qCCritical(log_ulvo_file_std) << "Failed writing to file " << QString::fromStdString(d->path)
                                      << ": Error:" << d->file.errorString();
    return written;
}

bool ulvoStdFile::seek(std::int64_t position)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return d->file.isOpen() && d->file.seek(position);
}

std::int32_t ulvoStdFile::sync()
{
    // Durable: the database file layer relies on a successful sync.
    std::lock_guard<std::mutex> guard(m_mutex);
    if (!d->file.flush())
        return -1;
    return d->file.isOpen() && ::fsync(d->file.handle()) != 0 ? -1 : 0;
}

std::int32_t ulvoStdFile::flush()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return d->file.flush() ? 0 : -1;
}

std::int64_t ulvoStdFile::position() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return d->file.pos();
}

std::int64_t ulvoStdFile::length() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return d->file.size();
}

bool ulvoStdFile::canRead() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return d->file.isReadable();
}

bool ulvoStdFile::canWrite() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return d->file.isWritable();
}

bool ulvoStdFile::truncate(std::int64_t length)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return length >= 0 && d->file.resize(length);
}

std::int32_t ulvoStdFile::remove()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    d->closeFile();
    return QFile::remove(QString::fromStdString(d->path)) ? 0 : -1;
}

ulvoFileLock::LockResult ulvoStdFile::lock(ulvoFileLock::Level level)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return d->lock ? d->lock->tryLock(level) : ulvoFileLock::LockResult::FAILED;
}

ulvoFileLock::Level ulvoStdFile::getLockLevel() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return d->lock ? d->lock->getLevel() : ulvoFileLock::Level::NONE;
}

std::int64_t ulvoStdFile::readAt(char* buffer, std::int64_t count, std::int64_t offset)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    if (!d->file.isReadable() || count < 0 || offset < 0)
        return -1;
    std::int64_t done = 0;
    while (done < count) {
        const ssize_t got = ::pread(d->file.handle(), buffer + done, static_cast<size_t>(count - done), offset + done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return -1;
        if (got == 0)
            break;
        done += got;
    }
    return done;
}

std::int64_t ulvoStdFile::writeAt(const char* buffer, std::int64_t count, std::int64_t offset)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    if (!d->file.isWritable() || count < 0 || offset < 0)
        return -1;
    std::int64_t done = 0;
    while (done < count) {
        const ssize_t put = ::pwrite(d->file.handle(), buffer + done, static_cast<size_t>(count - done), offset + done);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0) {
            qCCritical(log_ulvo_file_std)
                << "Failed writing to file " << QString::fromStdString(d->path) << ": Error:" << std::strerror(errno);
            return done > 0 ? done : -1;
        }
        done += put;
    }
    return done;
}

namespace
{

short lockType(ulvoFile::RangeLock kind)
{
    switch (kind) {
    case ulvoFile::RangeLock::SHARED:
        return F_RDLCK;
    case ulvoFile::RangeLock::EXCLUSIVE:
        return F_WRLCK;
    case ulvoFile::RangeLock::UNLOCK:
        break;
    }
    return F_UNLCK;
}

struct flock rangeLock(ulvoFile::RangeLock kind, std::int64_t start, std::int64_t length)
{
    struct flock lock {
    };
    lock.l_type = lockType(kind);
    lock.l_whence = SEEK_SET;
    lock.l_start = static_cast<off_t>(start);
    lock.l_len = static_cast<off_t>(length);
    lock.l_pid = 0; // required for open-file-description locks
    return lock;
}

} // namespace

ulvoFileLock::LockResult ulvoStdFile::lockRange(RangeLock kind, std::int64_t start, std::int64_t length)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    if (!d->file.isOpen() || start < 0 || length < 0)
        return ulvoFileLock::LockResult::FAILED;
    struct flock lock = rangeLock(kind, start, length);
    int result = 0;
    do {
        result = ::fcntl(d->file.handle(), F_OFD_SETLK, &lock);
    } while (result != 0 && errno == EINTR);
    if (result == 0)
        return ulvoFileLock::LockResult::SUCCESS;
    if (errno == EAGAIN || errno == EACCES)
        return ulvoFileLock::LockResult::BUSY;
    qCWarning(log_ulvo_file_std) << "Failed to lock a range of file" << QString::fromStdString(d->path) << ":"
                                 << std::strerror(errno);
    return ulvoFileLock::LockResult::FAILED;
}

ulvoFileLock::LockResult ulvoStdFile::testRangeLock(RangeLock kind, std::int64_t start, std::int64_t length) const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    if (!d->file.isOpen() || start < 0 || length < 0 || kind == RangeLock::UNLOCK)
        return ulvoFileLock::LockResult::FAILED;
    struct flock lock = rangeLock(kind, start, length);
    if (::fcntl(d->file.handle(), F_OFD_GETLK, &lock) != 0)
        return ulvoFileLock::LockResult::FAILED;
    return lock.l_type == F_UNLCK ? ulvoFileLock::LockResult::SUCCESS : ulvoFileLock::LockResult::BUSY;
}
