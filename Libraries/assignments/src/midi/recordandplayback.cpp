#include "assignments/recordandplayback.h"

#include "assignments/logging.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <cerrno>
#include <chrono>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ulvoAssignments
{
namespace Midi
{
namespace
{

bool writeAll(int fd, const std::uint8_t* bytes, std::size_t count)
{
    while (count > 0) {
        const ssize_t written = ::write(fd, bytes, count);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        bytes += written;
        count -= static_cast<std::size_t>(written);
    }
    return true;
}

// 1 when all bytes were read, 0 at the end of the file or on a short read.
bool readAll(int fd, std::uint8_t* bytes, std::size_t count)
{
    while (count > 0) {
        const ssize_t got = ::read(fd, bytes, count);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        bytes += got;
        count -= static_cast<std::size_t>(got);
    }
    return true;
}

void putBigEndian(std::uint8_t* out, std::uint64_t value, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i) {
        out[i] = static_cast<std::uint8_t>(value & 0xFF);
        value >>= 8;
    }
}

std::uint64_t getBigEndian(const std::uint8_t* in, int bytes)
{
    std::uint64_t value = 0;
    for (int i = 0; i < bytes; ++i)
        value = (value << 8) | in[i];
    return value;
}

} // namespace

QString RecordAndPlayback::defaultPath()
{
    // Qt checks that the runtime folder is the user's own with mode 0700
    // (and makes one of that kind when $XDG_RUNTIME_DIR is unset).
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return QDir(folder).filePath(QStringLiteral("midi.rec"));
}

RecordAndPlayback::RecordAndPlayback(QString path, ulvoDeviceCallback* callback)
    : m_path(std::move(path))
    , m_callback(callback)
{
    setObjectName(QStringLiteral("RecordAndPlayback"));
}

RecordAndPlayback::~RecordAndPlayback()
{
    stop();
}

void RecordAndPlayback::record(int count, const ulvoMidiMessage* messages)
{
    if (m_state.load(std::memory_order_acquire) != Recording || count <= 0)
        return;
    const std::lock_guard<std::mutex> lock(m_fileMutex);
    if (m_fd < 0 || m_state.load(std::memory_order_acquire) != Recording)
        return;
    for (int i = 0; i < count; ++i) {
        const ulvoMidiMessage& message = messages[i];
        std::uint8_t head[12];
        putBigEndian(head, static_cast<std::uint64_t>(m_timer.elapsed()), 8);
        putBigEndian(head + 8, message.length(), 4);
        if (!writeAll(m_fd, head, sizeof head) || !writeAll(m_fd, message.data(), message.length()))
            return;
    }
}

void RecordAndPlayback::stop()
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    stopLocked();
}

void RecordAndPlayback::stopLocked()
{
    {
        const std::lock_guard<std::mutex> wait(m_waitMutex);
        m_state.store(Stopped, std::memory_order_release);
    }
    m_wake.notify_all();
    // Always waited for (at once when it never ran or has ended): a thread
    // seen no longer running may still be telling its end, and only the
    // wait orders what it read of the file before the file goes.
    QThread::wait();
    closeFile();
}

void RecordAndPlayback::closeFile()
{
    const std::lock_guard<std::mutex> lock(m_fileMutex);
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

void RecordAndPlayback::startRecording()
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (state() != Stopped)
        return;
    stopLocked();
    const QByteArray path = QFile::encodeName(m_path);
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    {
        const std::lock_guard<std::mutex> file(m_fileMutex);
        m_fd = fd;
        m_timer.restart();
    }
    qCInfo(log_ulvo_assignments_deviceadapter) << "Starting midi recording";
    m_state.store(Recording, std::memory_order_release);
}

void RecordAndPlayback::startPlayback()
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (state() != Stopped)
        return;
    stopLocked();
    const QByteArray path = QFile::encodeName(m_path);
    const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return;
    {
        const std::lock_guard<std::mutex> file(m_fileMutex);
        m_fd = fd;
    }
    m_warnedOversize = false;
    m_state.store(Playing, std::memory_order_release);
    // The playback thread inherits the calling thread's priority.
    start();
}

void RecordAndPlayback::waitFor(qint64 ms)
{
    std::unique_lock<std::mutex> lock(m_waitMutex);
    m_wake.wait_for(lock, std::chrono::milliseconds(ms), [this] { return state() != Playing; });
}

bool RecordAndPlayback::readRecord(ulvoMidiMessage& message, qint64& time)
{
    std::uint8_t head[12];
    if (!readAll(m_fd, head, sizeof head))
        return false;
    const std::uint64_t length = getBigEndian(head + 8, 4);
    if (length > kMaxRecordBytes) {
        if (!m_warnedOversize)
            qCWarning(log_ulvo_assignments_deviceadapter) << "Refusing a recorded message of" << length << "bytes";
        m_warnedOversize = true;
        return false;
    }
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(length));
    if (!readAll(m_fd, bytes.data(), bytes.size()))
        return false;
    time = static_cast<qint64>(getBigEndian(head, 8));
    message = ulvoMidiMessage(bytes.data(), static_cast<std::uint32_t>(bytes.size()), 0.0);
    return true;
}

void RecordAndPlayback::run()
{
    qCDebug(log_ulvo_assignments_deviceadapter) << "Starting playback";
    QElapsedTimer timer;
    timer.start();
    ulvoMidiMessage pending;
    bool hasPending = false;
    qint64 pendingTime = -1;
    int recordsThisPass = 0;
    while (state() == Playing) {
        if (!hasPending) {
            hasPending = readRecord(pending, pendingTime);
            if (!hasPending) {
                // The end of a pass (or a record cut short or refused): the
                // next pass starts from the top on its own time; after a pass
                // without any record it first waits a little.
                if (recordsThisPass == 0)
                    waitFor(kIdleWaitMs);
                (void)::lseek(m_fd, 0, SEEK_SET);
                timer.restart();
                recordsThisPass = 0;
                continue;
            }
            ++recordsThisPass;
        }
        const qint64 now = timer.elapsed();
        if (now < pendingTime) {
            waitFor(pendingTime - now);
            continue;
        }
        if (m_callback)
            m_callback->midi(nullptr, 1, &pending);
        hasPending = false;
    }
    qCDebug(log_ulvo_assignments_deviceadapter) << "Playback done";
}

} // namespace Midi
} // namespace ulvoAssignments
