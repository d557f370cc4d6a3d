#pragma once
// A lock file held by another program (flock(1)) as a tool's run holds a
// library's writer lock: held once the object is made and holds(), until
// it goes.

#include "testsupport/waituntil.h"

#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <sys/stat.h>

namespace testsupport
{

class HeldLockFile
{
public:
    explicit HeldLockFile(const QString& file)
        : m_file(file)
    {
        m_holder.start(QStringLiteral("/usr/bin/flock"),
            { QStringLiteral("--exclusive"), QStringLiteral("--no-fork"), file, QStringLiteral("cat") });
        m_held = m_holder.waitForStarted(60000) && waitUntil([this] { return heldNow(); });
    }
    ~HeldLockFile()
    {
        m_holder.closeWriteChannel();
        if (!m_holder.waitForFinished(60000))
            m_holder.kill();
        m_holder.waitForFinished(60000);
    }
    HeldLockFile(const HeldLockFile&) = delete;
    HeldLockFile& operator=(const HeldLockFile&) = delete;

    // Whether the holder has the lock of the file the path names.
    bool holds() const { return m_held; }

    // Whether some other program takes the lock of `file` at once.
    static bool takenAtOnce(const QString& file)
    {
        QProcess taker;
        taker.start(QStringLiteral("/usr/bin/flock"),
            { QStringLiteral("--exclusive"), QStringLiteral("--nonblock"), file, QStringLiteral("true") });
        return taker.waitForFinished(60000) && taker.exitStatus() == QProcess::NormalExit && taker.exitCode() == 0;
    }

private:
    // The kernel's list of locks has the holder's flock on the file's inode.
    bool heldNow() const
    {
        struct stat named = {};
        if (::stat(QFile::encodeName(m_file).constData(), &named) != 0)
            return false;
        QFile locks(QStringLiteral("/proc/locks"));
        if (!locks.open(QIODevice::ReadOnly))
            return false;
        const QString pid = QStringLiteral(" %1 ").arg(m_holder.processId());
        const QString inode = QStringLiteral(":%1 ").arg(named.st_ino);
        for (const QString& line : QString::fromLatin1(locks.readAll()).split(QLatin1Char('\n')))
            if (line.contains(QLatin1String("FLOCK")) && line.contains(pid) && line.contains(inode))
                return true;
        return false;
    }

    QString m_file;
    QProcess m_holder;
    bool m_held = false;
};

} // namespace testsupport
