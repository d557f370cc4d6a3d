#include "scriptroot/DesktopSession.h"

#include "VantorLogging.h"

#include <QDBusMessage>
#include <QDesktopServices>
#include <QFileInfo>
#include <QStringList>
#include <QUrl>

namespace scriptroot
{

bool DesktopSession::revealPath(const QString& path, const QDBusConnection& sessionBus)
{
    const QFileInfo info(path);
    if (path.isEmpty() || !info.exists())
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("/org/freedesktop/FileManager1"), QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("ShowItems"));
    const QString uri = QUrl::fromLocalFile(info.absoluteFilePath()).toString(QUrl::FullyEncoded);
    call << QStringList { uri } << QString();
    if (sessionBus.isConnected()) {
        const QDBusMessage reply = sessionBus.call(call, QDBus::Block, kCallTimeoutMs);
        if (reply.type() == QDBusMessage::ReplyMessage)
            return true;
        qCInfo(log_vantor) << "No file manager showed the item:" << reply.errorMessage();
    }
    const QString folder = info.isDir() ? info.absoluteFilePath() : info.absolutePath();
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(folder)))
        qCWarning(log_vantor) << "Could not open the folder" << folder;
    return false;
}

bool DesktopSession::powerOff(const QDBusConnection& systemBus)
{
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.login1"),
        QStringLiteral("/org/freedesktop/login1"), QStringLiteral("org.freedesktop.login1.Manager"),
        QStringLiteral("PowerOff"));
    call << true;
    if (!systemBus.isConnected()) {
        qCWarning(log_vantor) << "Cannot power off: no connection to the system bus";
        return false;
    }
    const QDBusMessage reply = systemBus.call(call, QDBus::Block, kCallTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        qCWarning(log_vantor) << "Cannot power off:" << reply.errorMessage();
        return false;
    }
    return true;
}

} // namespace scriptroot
