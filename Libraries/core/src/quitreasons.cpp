#include "ulvo/quitreasons.h"

#include <QDebug>
#include <QFile>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace QuitReasons
{

QString text(Reason reason)
{
    switch (reason) {
    case Poweroff:
        return QStringLiteral("Poweroff");
    case Reboot:
        return QStringLiteral("Reboot");
    case UpdateFromLoader:
        return QStringLiteral("UpdateFromLoader");
    case UpdateFromFile:
        return QStringLiteral("UpdateFromFile");
    case UpdateFirmware:
        return QStringLiteral("UpdateFirmware");
    case TestApp:
        return QStringLiteral("TestApp");
    case ControllerMode:
        return QStringLiteral("ControllerMode");
    case None:
        break;
    }
    return QString();
}

} // namespace QuitReasons

bool QuitReasonWriter::s_writeEnabled = false;
QuitReasons::Reason QuitReasonWriter::s_currentReason = QuitReasons::None;

namespace
{

QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// Creates or truncates the file without following a symbolic link planted in
// its place, and writes the whole text.
bool writeWholeFile(const QString& path, const QByteArray& content, QString& error)
{
    const int fd
        = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = systemError();
        return false;
    }
    const char* data = content.constData();
    auto remaining = static_cast<std::size_t>(content.size());
    bool ok = true;
    while (remaining > 0) {
        const ssize_t written = ::write(fd, data, remaining);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            error = systemError();
            ok = false;
            break;
        }
        data += written;
        remaining -= static_cast<std::size_t>(written);
    }
    if (::close(fd) != 0 && ok) {
        error = systemError();
        ok = false;
    }
    return ok;
}

} // namespace

QString QuitReasonWriter::filePath()
{
    // Qt checks that the folder belongs to the user and has mode 0700.
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        return QString();
    return folder + QLatin1String("/engine-quit-reason");
}

void QuitReasonWriter::setWriteEnabled(bool enabled)
{
    s_writeEnabled = enabled;
    if (enabled && s_currentReason != QuitReasons::None)
        writeReason();
}

void QuitReasonWriter::writeReason(QuitReasons::Reason reason)
{
    if (reason == s_currentReason)
        return;
    s_currentReason = reason;
    writeReason();
}

void QuitReasonWriter::writeReason()
{
    if (!s_writeEnabled || s_currentReason == QuitReasons::None)
        return;
    const QString path = filePath();
    QString error = QStringLiteral("no private runtime folder");
    if (path.isEmpty() || !writeWholeFile(path, QuitReasons::text(s_currentReason).toUtf8(), error))
        qWarning() << "Unable to write quit reason to file! Error:" << error;
}

QuitReasons::Reason QuitReasonWriter::currentReason()
{
    return s_currentReason;
}

void QuitReasonWriter::resetReason()
{
    s_currentReason = QuitReasons::None;
    const QString path = filePath();
    if (path.isEmpty())
        return;
    const QByteArray nativePath = QFile::encodeName(path);
    struct stat status {
    };
    if (::lstat(nativePath.constData(), &status) != 0)
        return;
    if (::unlink(nativePath.constData()) != 0)
        qWarning() << "Failed to remove quit reason file! Error:" << systemError();
}
