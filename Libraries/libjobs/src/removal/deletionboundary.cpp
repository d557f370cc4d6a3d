#include "libjobs/removal/deletionboundary.h"

#include <QDir>
#include <QFileInfo>

DeletionBoundary::DeletionBoundary(const QString& folder)
{
    if (folder.isEmpty())
        return;
    const QFileInfo info(folder);
    if (!info.isDir())
        return;
    const QString resolved = info.canonicalFilePath();
    if (resolved.isEmpty() || QDir(resolved).isRoot())
        return;
    m_folder = resolved;
}

QString DeletionBoundary::containedPath(const QString& path) const
{
    if (!isValid() || path.isEmpty())
        return {};
    const QString resolved = QFileInfo(path).canonicalFilePath();
    if (resolved.size() <= m_folder.size() + 1 || !resolved.startsWith(m_folder)
        || resolved.at(m_folder.size()) != QLatin1Char('/'))
        return {};
    return resolved;
}
