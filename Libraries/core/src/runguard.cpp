#include "ulvo/runguard.h"

#include "ulvo/exclusivefilelock.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QFile>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include <signal.h>
#include <unistd.h>

const char* const RunGuard::kKey = "ULVO.Vantor";
const char* const RunGuard::kErrorMessage = "A version of Solvane is already running";

namespace
{

constexpr int kMarkerSize = 8;

// Holds the named semaphore for one scope. A semaphore that cannot be taken
// is logged and the step goes on unguarded rather than blocking start-up.
class SemaphoreHold
{
public:
    explicit SemaphoreHold(QSystemSemaphore& semaphore)
        : m_semaphore(semaphore)
        , m_held(semaphore.acquire())
    {
        if (!m_held)
            qWarning() << "RunGuard: cannot take the instance lock:" << semaphore.errorString();
    }
    ~SemaphoreHold()
    {
        if (m_held)
            m_semaphore.release();
    }
    SemaphoreHold(const SemaphoreHold&) = delete;
    SemaphoreHold& operator=(const SemaphoreHold&) = delete;

private:
    QSystemSemaphore& m_semaphore;
    const bool m_held;
};

} // namespace

RunGuard::RunGuard(const QString& key, const QString& lockFile)
    : m_key(key)
    , m_memLockKey(generateKeyHash(key, QStringLiteral("_memLockKey")))
    , m_sharedmemKey(generateKeyHash(key, QStringLiteral("_sharedmemKey")))
    , m_lockFile(lockFile)
    , m_sharedMem(m_sharedmemKey)
    , m_memLock(m_memLockKey, 1, QSystemSemaphore::Open)
{
    const SemaphoreHold hold(m_memLock);
    // Attaching and detaching again removes a segment that no process holds
    // any more, such as one left behind by a killed instance.
    QSharedMemory leftover(m_sharedmemKey);
    if (leftover.attach())
        leftover.detach();
}

RunGuard::~RunGuard()
{
    release();
}

QString RunGuard::generateKeyHash(const QString& key, const QString& suffix)
{
    QCryptographicHash hash(QCryptographicHash::Sha1);
    hash.addData(key.toUtf8());
    hash.addData(suffix.toUtf8());
    return QString::fromLatin1(hash.result().toHex());
}

bool RunGuard::holderIsAlive(QSharedMemory& memory)
{
    if (memory.size() < kMarkerSize || memory.constData() == nullptr)
        return true;
    std::int64_t pid = 0;
    std::memcpy(&pid, memory.constData(), sizeof(pid));
    // A marker without a process id cannot be judged: count it as held.
    if (pid <= 0 || pid > INT32_MAX)
        return true;
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

bool RunGuard::takeLockFile()
{
    if (m_lockFile.isEmpty() || m_fileLock)
        return true;
    std::string why;
    m_fileLock
        = ulvo::ExclusiveFileLock::take(QFile::encodeName(m_lockFile).toStdString(), std::chrono::milliseconds(0), why);
    if (m_fileLock)
        return true;
    if (why == "in use")
        return false;
    qWarning() << "RunGuard: going on without the instance lock file:" << QString::fromStdString(why);
    return true;
}

bool RunGuard::isAnotherRunning()
{
    if (m_sharedMem.isAttached())
        return false;
    if (!m_lockFile.isEmpty() && ulvo::ExclusiveFileLock::isHeld(QFile::encodeName(m_lockFile).toStdString()))
        return true;
    const SemaphoreHold hold(m_memLock);
    if (!m_sharedMem.attach())
        return false;
    const bool alive = holderIsAlive(m_sharedMem);
    m_sharedMem.detach();
    return alive;
}

bool RunGuard::tryToRunInternal()
{
    if (m_sharedMem.isAttached())
        return true;
    if (!takeLockFile())
        return false;
    const SemaphoreHold hold(m_memLock);
    if (m_sharedMem.attach()) {
        const bool alive = holderIsAlive(m_sharedMem);
        m_sharedMem.detach();
        if (alive) {
            m_fileLock.reset();
            return false;
        }
        qWarning() << "RunGuard: the instance marker belongs to a process that no longer runs; taking it over";
    }
    if (m_sharedMem.create(kMarkerSize, QSharedMemory::ReadWrite)) {
        const std::int64_t pid = ::getpid();
        std::memcpy(m_sharedMem.data(), &pid, sizeof(pid));
        return true;
    }
    qWarning() << "RunGuard: cannot create the instance marker:" << m_sharedMem.errorString();
    if (m_sharedMem.isAttached())
        m_sharedMem.detach();
    m_fileLock.reset();
    return false;
}

void RunGuard::release()
{
    {
        const SemaphoreHold hold(m_memLock);
        if (m_sharedMem.isAttached())
            m_sharedMem.detach();
    }
    m_fileLock.reset();
}
