#include "ulvo/filelisting.h"

#include "filewalk.h"
#include "ulvo/logging.h"
#include "ulvo/pathutils.h"

#include <QFileInfo>
#include <QStorageInfo>

#include <algorithm>
#include <cstring>
#include <iterator>

namespace ulvoUtils
{
namespace file
{

namespace
{

bool shouldCancel(const CancelCallback& cancel)
{
    return cancel && cancel();
}

// Everything passed over but files of other types, which every music folder
// holds (covers, playlists, notes).
void logSkipped(const std::vector<SkippedEntry>& skipped)
{
    for (const SkippedEntry& entry : skipped)
        if (entry.reason != SkipReason::UnsupportedType)
            qCWarning(log_vantor).noquote()
                << QStringLiteral("Passed over %1: %2%3")
                       .arg(QString::fromStdString(path::escapedForDisplay(entry.path)),
                           QString::fromLatin1(describe(entry.reason)),
                           entry.detail.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(entry.detail));
}

QStringList pathsOf(const std::vector<CollectedFile>& files, std::size_t from = 0)
{
    QStringList paths;
    paths.reserve(static_cast<int>(files.size() - std::min(from, files.size())));
    for (std::size_t i = from; i < files.size(); ++i)
        paths.append(files[i].path);
    return paths;
}

// Each URL's own path that matches, without looking inside folders.
QStringList matchingPaths(const QList<QUrl>& urls, const QRegExp& pattern, const CancelCallback& cancel)
{
    QStringList files;
    QRegExp matcher(pattern);
    for (const QUrl& url : urls) {
        if (shouldCancel(cancel))
            break;
        const QString filePath = asQString(url);
        if (!filePath.isEmpty() && matcher.exactMatch(filePath))
            files.append(detail::convertUnicode(filePath));
    }
    return files;
}

} // namespace

namespace detail
{

QByteArray fileSystemType(const QString& path)
{
    const QStorageInfo storage(path);
    return storage.isValid() ? storage.fileSystemType() : QByteArray();
}

bool needsNameConversion(const QByteArray& fileSystemType)
{
    // Sorted; "vfat" is what Linux reports for FAT drives.
    static const char* const kTypes[] = { "exfat", "msdos", "vfat" };
    return std::binary_search(std::begin(kTypes), std::end(kTypes), fileSystemType.constData(),
        [](const char* a, const char* b) { return std::strcmp(a, b) < 0; });
}

QStringList convertUnicode(const QDir& folder, QStringList entries)
{
    if (!needsNameConversion(fileSystemType(folder.absolutePath())))
        return entries;
    for (QString& entry : entries)
        entry = path::transformMacSpecificCharactersToUnicode(entry);
    return entries;
}

QString convertUnicode(const QString& filePath)
{
    if (!needsNameConversion(fileSystemType(filePath)))
        return filePath;
    return path::transformMacSpecificCharactersToUnicode(filePath);
}

DirectoryContentHandleImpl::DirectoryContentHandleImpl(const QDir& folder, QDir::Filters filters)
    : m_folder(folder)
{
    m_folder.setFilter(filters);
    m_iterator = std::make_unique<QDirIterator>(m_folder);
    m_convertNames = needsNameConversion(fileSystemType(m_folder.absolutePath()));
}

DirectoryContentHandleImpl::~DirectoryContentHandleImpl() = default;

bool DirectoryContentHandleImpl::hasNext() const
{
    return m_iterator->hasNext();
}

QStringList DirectoryContentHandleImpl::getNext(unsigned long count)
{
    QStringList names;
    while (m_iterator->hasNext() && static_cast<unsigned long>(names.size()) < count) {
        m_iterator->next();
        names.append(m_iterator->fileName());
    }
    if (m_convertNames)
        for (QString& name : names)
            name = path::transformMacSpecificCharactersToUnicode(name);
    return names;
}

} // namespace detail

QString asQString(const QUrl& url)
{
    if (url.isLocalFile())
        return url.toLocalFile();
    if (!url.scheme().isEmpty())
        return url.toString();
    return url.path(QUrl::FullyDecoded);
}

QStringList filesFromDirectory(const QDir& folder, const QRegExp& pattern, bool recursive, const CancelCallback& cancel)
{
    const CollectedFiles collected = collectFiles({ folder.absolutePath() }, pattern, recursive, cancel);
    logSkipped(collected.skipped);
    return pathsOf(collected.files);
}

QStringList filesFromUrls(const QList<QUrl>& urls, const QRegExp& pattern, bool recursive, const CancelCallback& cancel,
    const WalkLimits& limits)
{
    if (!recursive)
        return matchingPaths(urls, pattern, cancel);
    QStringList files;
    QRegExp matcher(pattern);
    detail::FileWalk walk(pattern, true, cancel, limits);
    for (const QUrl& url : urls) {
        const QString filePath = asQString(url);
        if (filePath.isEmpty())
            continue;
        if (url.isLocalFile() || url.scheme().isEmpty()) {
            const std::size_t before = walk.result().files.size();
            const bool goOn = walk.walk(filePath);
            files += pathsOf(walk.result().files, before);
            if (!goOn)
                break;
        } else if (shouldCancel(cancel)) {
            break;
        } else if (matcher.exactMatch(filePath)) {
            // Shares of other computers are listed by their own service.
            files.append(filePath);
        }
    }
    logSkipped(walk.result().skipped);
    return files;
}

QStringList filesFromPaths(const QStringList& paths, const QRegExp& pattern, const CancelCallback& cancel)
{
    QStringList files;
    QRegExp matcher(pattern);
    for (const QString& filePath : paths) {
        if (shouldCancel(cancel))
            break;
        if (matcher.exactMatch(filePath))
            files.append(filePath);
    }
    return files;
}

QStringList directoryContent(const QDir& folder, QDir::Filters filters)
{
    QDir dir(folder);
    dir.setFilter(filters);
    dir.setSorting(QDir::Unsorted);
    return detail::convertUnicode(dir, dir.entryList());
}

std::unique_ptr<DirectoryContentHandle> directoryContentHandle(const QDir& folder, QDir::Filters filters)
{
    return std::make_unique<detail::DirectoryContentHandleImpl>(folder, filters);
}

QRegExp regularExpressionFromFileExtensions(const QStringList& extensions)
{
    if (extensions.isEmpty())
        return QRegExp(QStringLiteral(".*"), Qt::CaseInsensitive, QRegExp::RegExp);
    QStringList alternatives;
    for (QString extension : extensions)
        alternatives.append(
            QStringLiteral(".*") + extension.replace(QLatin1Char('.'), QLatin1String("\\.")) + QLatin1Char('$'));
    return QRegExp(QLatin1Char('(') + alternatives.join(QLatin1Char('|')) + QLatin1String(")?$"), Qt::CaseInsensitive,
        QRegExp::RegExp);
}

bool containsFileExtensions(const QList<QUrl>& urls, const QStringList& extensions)
{
    if (urls.isEmpty())
        return false;
    QStringList wanted;
    for (QString extension : extensions)
        wanted.append(extension.replace(QLatin1String("*."), QLatin1String(".")));
    for (const QUrl& url : urls) {
        const QFileInfo info(url.isLocalFile() ? url.toLocalFile() : url.path(QUrl::FullyDecoded));
        if (info.isDir())
            return true;
        if (wanted.contains(QLatin1Char('.') + info.suffix(), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

bool containsFileExtension(const QUrl& url, const QStringList& extensions)
{
    return containsFileExtensions(QList<QUrl> { url }, extensions);
}

bool isDirectory(const QUrl& url)
{
    return QFileInfo(url.toLocalFile()).isDir();
}

QStringList extensionListToWildcardList(const QStringList& extensions)
{
    QStringList wildcards;
    for (const QString& extension : extensions)
        wildcards.append(QLatin1Char('*') + extension);
    return wildcards;
}

bool isFileFromDevice(const QString& filePath, const QString& devicePath)
{
    if (devicePath.isEmpty())
        return false;
    if (devicePath == QLatin1String("/")) {
        const QFileInfo info(filePath);
        if (!info.exists())
            return false;
        // Where removable drives are mounted; everything else is the system drive.
        static const char* const kRemovableRoots[] = { "/Volumes/", "/media/", "/run/media/", "/mnt/" };
        const QString canonical = info.canonicalFilePath();
        return std::none_of(std::begin(kRemovableRoots), std::end(kRemovableRoots),
            [&](const char* root) { return canonical.startsWith(QLatin1String(root), Qt::CaseSensitive); });
    }
    if (devicePath.endsWith(QLatin1Char('/')))
        return filePath.startsWith(devicePath, Qt::CaseSensitive);
    return filePath.startsWith(devicePath + QLatin1Char('/'), Qt::CaseSensitive);
}

} // namespace file
} // namespace ulvoUtils
