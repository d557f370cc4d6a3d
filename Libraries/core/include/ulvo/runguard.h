#pragma once
// Keeps a second copy of the program from running: a running instance holds
// an 8-byte named shared memory segment, and every test of it across
// processes runs under a named system semaphore. The segment carries the
// holder's process id, so a segment left by a killed instance is recognised
// and taken over.
//
// Both named objects derive their names from the temporary folder (TMPDIR),
// so a guard given a lock file also holds an exclusive lock on it: two
// processes with different temporary folders still meet there. The
// instance runs only while it holds both; the lock goes with the process.
// A lock file that cannot be made is logged and the guard goes on with the
// named objects alone.

#include <QSharedMemory>
#include <QString>
#include <QSystemSemaphore>

#include <memory>

namespace ulvo
{
class ExclusiveFileLock;
}

class RunGuard
{
public:
    static const char* const kKey;
    static const char* const kErrorMessage;

    // `key` names the guarded program (tests use their own keys);
    // `lockFile`, when given, is the lock file beside the named objects (its
    // folder must exist).
    explicit RunGuard(const QString& key = QString::fromLatin1(kKey), const QString& lockFile = QString());
    RunGuard(const RunGuard&) = delete;
    RunGuard& operator=(const RunGuard&) = delete;
    ~RunGuard();

    // True when this process now holds the marker; otherwise shows the
    // warning box and returns false. The box needs widgets: this and
    // spawnSystemDependentErrorMessage are defined in ulvo_gui.
    bool tryToRun();
    // The same without the box.
    bool tryToRunInternal();
    // Whether another living process holds the marker or the lock file.
    bool isAnotherRunning();
    void release();

    // SHA-1 of key + suffix (UTF-8) as 40 lower-case hex characters.
    static QString generateKeyHash(const QString& key, const QString& suffix);
    // Shows kErrorMessage in a modal warning box (reusing the application
    // object when there is one) and returns when it is closed.
    static void spawnSystemDependentErrorMessage();

private:
    // Under the semaphore, with `memory` attached: whether the process that
    // created the segment still runs.
    static bool holderIsAlive(QSharedMemory& memory);
    // Takes the lock file without waiting: false only when another process
    // holds it (a lock file that cannot be made is logged and counts as
    // taken).
    bool takeLockFile();

    const QString m_key;
    const QString m_memLockKey;
    const QString m_sharedmemKey;
    const QString m_lockFile;
    std::unique_ptr<ulvo::ExclusiveFileLock> m_fileLock;
    QSharedMemory m_sharedMem;
    QSystemSemaphore m_memLock;
};
