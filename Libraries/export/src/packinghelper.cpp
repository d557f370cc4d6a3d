#include "export/packinghelper.h"

#include "export/safefilecopy.h"

#include "libjobs/libjobslogging.h"

#include "librarian/facade/librarian.h"

#include "trackdata/metadata/metadata.h"
#include "trackdata/metadata/metadatareader.h"

#include "ulvo/file.h"
#include "ulvo/filefactory.h"
#include "ulvo/filelock.h"
#include "ulvo/pathutils.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <filesystem>

namespace fs = std::filesystem;

const QString PackingHelper::kPathToCopyiedTracksRelativeToDatabaseLocation = QStringLiteral("/Music/");
const QString PackingHelper::kDirectoryNameForUnknownArtist = QStringLiteral("Unknown Artist");
const QString PackingHelper::kDirectoryNameForUnknownAlbum = QStringLiteral("Unknown Album");
const QString PackingHelper::kReplacementStringForNotAllowedCharactersInPath = QStringLiteral("_");
const std::vector<std::string> PackingHelper::kExcludeFoldersForSearch
    = { ".Trashes", ".Spotlight-V100", ".fseventsd", "System Volume Information", "FOUND.000", "$RECYCLE.BIN" };

namespace
{

bool fits(const QString& name)
{
    return name.size() <= PackingHelper::kMaximumNameLength
        && name.toUtf8().size() <= PackingHelper::kMaximumNameLength;
}

bool isExcludedFolder(const fs::path& path)
{
    const std::string name = path.filename().string();
    return std::find(
               PackingHelper::kExcludeFoldersForSearch.begin(), PackingHelper::kExcludeFoldersForSearch.end(), name)
        != PackingHelper::kExcludeFoldersForSearch.end();
}

QString fromPath(const fs::path& path)
{
    return QString::fromStdString(path.lexically_normal().string());
}

QString withoutTrailingSlash(const QString& path)
{
    QString result = path;
    while (result.size() > 1 && result.endsWith(QLatin1Char('/')))
        result.chop(1);
    return result;
}

} // namespace

QString PackingHelper::buildDirectoryDestination(
    const QString& artist, const QString& album, const QString& databasePath)
{
    const QString cleanedArtist
        = replaceUnallowedCharactersInStringWith(artist, kReplacementStringForNotAllowedCharactersInPath);
    const QString cleanedAlbum
        = replaceUnallowedCharactersInStringWith(album, kReplacementStringForNotAllowedCharactersInPath);
    QString folder = databasePath + kPathToCopyiedTracksRelativeToDatabaseLocation
        + (cleanedArtist.isEmpty() ? kDirectoryNameForUnknownArtist : cleanedArtist) + QLatin1Char('/')
        + (cleanedAlbum.isEmpty() ? kDirectoryNameForUnknownAlbum : cleanedAlbum) + QLatin1Char('/');
    folder.replace(QStringLiteral("//"), QStringLiteral("/"));
    return folder;
}

QString PackingHelper::buildDirectoryDestination(
    const std::shared_ptr<librarian::Librarian>& librarian, const QString& filePath, const QString& databasePath)
{
    MetaData tags;
    bool loaded = false;
    if (librarian && librarian->getFileFactory()) {
        const ulvo::refptr<ulvoFile> file = librarian->getFileFactory()->createFile(filePath.toStdString(), false);
        if (file && file->open(ulvoFile::in | ulvoFile::binary)) {
            try {
                const ulvoFileLocker locker(file, ulvoFileLock::Level::SHARED);
                loaded = MetaDataReader::loadMetadata(file, tags, MetaData::kAllFields);
            } catch (const std::exception& error) {
                qCWarning(log_vantor_database_packing) << "Unable to read the tags of" << filePath << error.what();
            }
            file->close();
        }
    }
    // A file whose tags cannot be read goes where an untagged one goes.
    return loaded ? buildDirectoryDestination(tags.text(MetaData::Artist), tags.text(MetaData::Album), databasePath)
                  : buildDirectoryDestination(QString(), QString(), databasePath);
}

QString PackingHelper::replaceUnallowedCharactersInStringWith(const QString& text, const QString& replacement)
{
    static const QRegularExpression kNotAllowed(QStringLiteral(R"([\\/:\*\?"<>|\.]|\s$)"));
    QString cleaned = text;
    cleaned.replace(kNotAllowed, replacement);
    return fits(cleaned) ? cleaned : fittedName(cleaned, QString(), QString());
}

QString PackingHelper::fittedName(const QString& base, const QString& suffix, const QString& extension)
{
    QString cut = base;
    while (!cut.isEmpty() && !fits(cut + suffix + extension)) {
        cut.chop(1);
        // Never half a surrogate pair.
        if (!cut.isEmpty() && cut.at(cut.size() - 1).isHighSurrogate())
            cut.chop(1);
    }
    const QString name = cut + suffix + extension;
    // An extension too long on its own is cut too.
    return fits(name) ? name : fittedName(name, QString(), QString());
}

QString PackingHelper::fitFileName(const QString& fileName)
{
    if (fits(fileName))
        return fileName;
    QString base;
    QString extension;
    splitFileName(fileName, base, extension);
    if (!fits(extension))
        extension.clear();
    return fittedName(base, QStringLiteral(" (1)"), extension);
}

void PackingHelper::splitFileName(const QString& fileName, QString& base, QString& extension)
{
    const int dot = fileName.lastIndexOf(QLatin1Char('.'));
    base = dot < 0 ? fileName : fileName.left(dot);
    extension = dot < 0 ? QString() : fileName.mid(dot);
}

bool PackingHelper::isSameOrBelow(const QString& path, const QString& folder)
{
    if (folder.isEmpty() || path.isEmpty())
        return false;
    const QString root = withoutTrailingSlash(folder);
    if (root == QLatin1String("/"))
        return path.startsWith(QLatin1Char('/'));
    const QString candidate = withoutTrailingSlash(path);
    return candidate == root || (candidate.startsWith(root) && candidate.at(root.size()) == QLatin1Char('/'));
}

QStringList PackingHelper::allFilesRecursivly(const QString& folder, std::error_code& error)
{
    error.clear();
    QStringList files;
    const fs::path root(folder.toStdString());
    std::error_code ignored;
    if (!fs::exists(root, ignored))
        return files;
    const bool timed = log_vantor_database_packing().isInfoEnabled();
    QElapsedTimer timer;
    if (timed)
        timer.start();
    fs::recursive_directory_iterator entry(root, fs::directory_options::none, error);
    for (; !error && entry != fs::recursive_directory_iterator(); entry.increment(error)) {
        std::error_code statusError;
        const fs::file_status status = entry->status(statusError);
        if (fs::is_directory(status)) {
            if (entry->is_symlink(statusError) || isExcludedFolder(entry->path()))
                entry.disable_recursion_pending();
            continue;
        }
        if (SafeFileCopy::isTemporaryName(QString::fromStdString(entry->path().filename().string())))
            continue;
        files.append(fromPath(entry->path()));
    }
    if (error)
        qCWarning(log_vantor_database_packing) << "Unable to list" << folder << QString::fromStdString(error.message());
    if (timed)
        qCInfo(log_vantor_database_packing)
            << QStringLiteral("Took %1 ms to gather %2 files").arg(timer.elapsed()).arg(files.size());
    return files;
}

QString PackingHelper::findFileRecursivly(const std::string& folder, const std::string& fileName)
{
    const bool timed = log_vantor_database_packing().isInfoEnabled();
    QElapsedTimer timer;
    if (timed)
        timer.start();
    std::error_code error;
    fs::recursive_directory_iterator entry(fs::path(folder), fs::directory_options::none, error);
    for (; !error && entry != fs::recursive_directory_iterator(); entry.increment(error)) {
        std::error_code statusError;
        if (entry->is_directory(statusError) && isExcludedFolder(entry->path())) {
            entry.disable_recursion_pending();
            continue;
        }
        if (entry->path().filename() == fs::path(fileName)) {
            if (timed)
                qCInfo(log_vantor_database_packing) << QStringLiteral("Took %1 ms to find %2")
                                                           .arg(timer.elapsed())
                                                           .arg(QString::fromStdString(fileName));
            return fromPath(entry->path());
        }
    }
    return QString();
}

QString PackingHelper::getFilePath(const QStringList& paths, const QString& filePath)
{
    return MusicFolderIndex(paths).copyOf(filePath);
}

MusicFolderIndex::MusicFolderIndex(const QStringList& files)
{
    for (const QString& file : files)
        add(file);
}

void MusicFolderIndex::add(const QString& path)
{
    m_byName.insert(ulvoUtils::path::lastPathElement(path), m_files.size());
    m_files.append(path);
}

QString MusicFolderIndex::copyOf(const QString& filePath) const
{
    if (m_files.isEmpty())
        return QString();
    // The file is looked at only when an entry bears its name.
    QList<int> candidates = m_byName.values(ulvoUtils::path::lastPathElement(filePath));
    if (candidates.isEmpty())
        return QString();
    const QFileInfo file(filePath);
    if (!file.isFile())
        return QString();
    const qint64 size = file.size();
    // The first listed entry of that name and size.
    std::sort(candidates.begin(), candidates.end());
    for (const int index : candidates)
        if (QFileInfo(m_files.at(index)).size() == size)
            return m_files.at(index);
    return QString();
}
