#include "scriptroot/ScriptUrls.h"

namespace scriptroot
{

QString localFileFromUrl(const QUrl& url)
{
    const QString scheme = url.scheme();
    if (scheme.isEmpty())
        return url.path(QUrl::FullyDecoded);
    if (scheme == QLatin1String("qrc"))
        return QLatin1Char(':') + url.path(QUrl::FullyDecoded);
    if (scheme == QLatin1String("vfs"))
        return QStringLiteral("vfs:") + url.path(QUrl::FullyDecoded);
    return url.isLocalFile() ? url.toLocalFile() : QString();
}

QString folderNameFromUrl(const QUrl& url)
{
    if (url.isLocalFile())
        return url.toLocalFile();
    if (url.scheme().isEmpty())
        return url.path(QUrl::FullyDecoded);
    return QString();
}

bool isResourceName(const QString& name)
{
    return name.startsWith(QLatin1Char(':'));
}

bool isPackedName(const QString& name)
{
    return name.startsWith(QLatin1String("vfs:"));
}

} // namespace scriptroot
