#include "foreign/traktorvolumes.h"

#include "foreign/formats/filelocation.h"

#include <QDir>
#include <QFileInfo>

#include <utility>

namespace
{

const QString kSeparator = QStringLiteral("/:");

QString withoutTrailingSlash(QString folder)
{
    while (folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    return folder;
}

} // namespace

TraktorVolumes::TraktorVolumes(std::map<QString, QString> settings, std::vector<QString> driveRoots)
    : m_settings(std::move(settings))
    , m_driveRoots(std::move(driveRoots))
{
}

QString TraktorVolumes::mountPoint(const QString& volume) const
{
    if (const auto set = m_settings.find(volume); set != m_settings.end())
        return withoutTrailingSlash(QDir::cleanPath(set->second));
    for (const QString& root : m_driveRoots) {
        const QString folder = withoutTrailingSlash(QDir::cleanPath(root));
        if (!folder.isEmpty() && QFileInfo(folder).fileName() == volume)
            return folder;
    }
    return {};
}

QString TraktorVolumes::path(const QString& volume, const QString& dir, const QString& file, QString* refusal) const
{
    // Only "/:" separates folders: a ":" inside a folder's name stays.
    QString folders = QString(dir).replace(kSeparator, QStringLiteral("/"));
    if (!folders.startsWith(QLatin1Char('/')))
        folders.prepend(QLatin1Char('/'));
    if (!folders.endsWith(QLatin1Char('/')))
        folders.append(QLatin1Char('/'));
    // One spelling of each file: "." and ".." and doubled separators
    // resolved, the name as the file system spells it.
    const QString path = QDir::cleanPath(mountPoint(volume) + folders + file);
    if (QString why = foreign::refusalOfPath(path); !why.isEmpty()) {
        if (refusal)
            *refusal = std::move(why);
        return {};
    }
    return foreign::spellingOnDisk(path);
}

QString TraktorVolumes::pathOfKey(const QString& key) const
{
    const int split = key.indexOf(kSeparator);
    if (split < 0)
        return {};
    const QString rest = key.mid(split + kSeparator.size());
    const int last = rest.lastIndexOf(kSeparator);
    const QString dir = last < 0 ? QString() : rest.left(last);
    const QString file = last < 0 ? rest : rest.mid(last + kSeparator.size());
    return path(key.left(split), QStringLiteral("/:") + dir, file);
}
