#include "export/importtolistjob.h"
#include "export/importtoplaylistjob.h"

#include "library/librarycontrol/librariancontroller.h"

#include "librarian/facade/device.h"
#include "librarian/facade/librarian.h"
#include "librarian/database/transaction.h"
#include "librarian/errorcode.h"
#include "librarian/lists/list.h"

#include "ulvo/filelisting.h"

#include <QFileInfo>
#include <QStringList>

#include <utility>

namespace
{

QString refusedMessage(int code, const std::vector<std::string>& path)
{
    QStringList titles;
    for (const std::string& title : path)
        titles.append(QString::fromStdString(title));
    switch (code) {
    case librarian::ListParentNotAFolder:
        return QStringLiteral("The tracks cannot go into %1: only playlist folders hold lists, and a list above it "
                              "is a playlist.")
            .arg(titles.join(QLatin1Char('/')));
    case librarian::ListIsAFolder:
        return QStringLiteral("The tracks cannot go into %1: it is a playlist folder, which holds lists, not tracks.")
            .arg(titles.join(QLatin1Char('/')));
    default:
        return QStringLiteral("The packed tracks could not be added to the list (error code %1).").arg(code);
    }
}

} // namespace

// --- into a list by path ---

QString ImportUniversalTrackIdsToListJob::libraryFolderOf(const QString& path)
{
    const QString folder = QString::fromStdString(librarian::Librarian::kLibraryDirectory);
    QString root = path;
    while (root.size() > 1 && root.endsWith(QLatin1Char('/')))
        root.chop(1);
    return root.endsWith(folder) ? root : root + folder;
}

ImportUniversalTrackIdsToListJob::ImportUniversalTrackIdsToListJob(std::shared_ptr<librarian::Librarian> librarian,
    ulvo::refptr<LibrarianController> controller, librarian::EListType listType, librarian::EDatabaseType databaseType,
    const QString& destinationPath, std::vector<std::string> targetListPath, StateMap* stateMap,
    const LibraryPreferences& preferences)
    : AbstractPackingJob(std::move(librarian), std::move(controller), destinationPath, stateMap, preferences)
    , m_targetListPath(std::move(targetListPath))
    , m_targetListType(listType)
    , m_targetDatabaseType(databaseType)
{
}

ImportUniversalTrackIdsToListJob* ImportUniversalTrackIdsToListJob::create(
    std::shared_ptr<librarian::Librarian> librarian, ulvo::refptr<LibrarianController> controller,
    librarian::EListType listType, librarian::EDatabaseType databaseType, const QString& destinationPath,
    const QVector<qint64>& universalIds, std::vector<std::string> targetListPath, StateMap* stateMap,
    const LibraryPreferences& preferences)
{
    auto job = std::make_unique<ImportUniversalTrackIdsToListJob>(std::move(librarian), std::move(controller), listType,
        databaseType, destinationPath, std::move(targetListPath), stateMap, preferences);
    job->setUniversalTrackIdsToPack(universalIds);
    return job.release();
}

int ImportUniversalTrackIdsToListJob::refuse(int code)
{
    int expected = 0;
    if (m_listErrorCode.compare_exchange_strong(expected, code))
        setError(QStringLiteral("Packing failed"), refusedMessage(code, m_targetListPath));
    return code;
}

int ImportUniversalTrackIdsToListJob::onPackingStarted()
{
    if (m_targetListPath.empty())
        return 0;
    const std::shared_ptr<librarian::Librarian> librarian = lockedLibrarian();
    const std::shared_ptr<librarian::Device> device
        = librarian ? librarian->getDeviceByPath(destinationPath().toStdString()) : nullptr;
    const std::shared_ptr<librarian::Database> database = device ? device->getDatabase(m_targetDatabaseType) : nullptr;
    if (!database)
        return 0;
    // A list that cannot take tracks is refused before anything is copied.
    const librarian::EErrorCode fits
        = database->checkListForTracks(m_targetListType, m_targetListPath, !m_makeTargetList || !m_uniqueTargetName);
    return fits == librarian::Ok ? 0 : refuse(fits);
}

int ImportUniversalTrackIdsToListJob::onTrackPacked(const std::shared_ptr<librarian::Track>& packedTrack, qint64, int)
{
    if (!m_targetListPath.empty() && packedTrack)
        m_packed.push_back(packedTrack);
    return 0;
}

int ImportUniversalTrackIdsToListJob::onPackingFinished()
{
    if (m_targetListPath.empty() || m_packed.empty())
        return 0;
    const std::shared_ptr<librarian::Librarian> librarian = lockedLibrarian();
    if (!librarian)
        return refuse(1);
    // The list is looked up on the destination's own drive only, so a list
    // of the same path elsewhere never takes the tracks.
    const std::shared_ptr<librarian::Device> device = librarian->getDeviceByPath(destinationPath().toStdString());
    if (!device)
        return refuse(1);
    if (m_makeTargetList)
        return makeListWithEntries(*librarian, device);
    librarian::List list;
    const librarian::EErrorCode found
        = librarian->getListByListPathOfDevice(device, m_targetListType, m_targetListPath, m_targetDatabaseType, list);
    if (found != librarian::Ok)
        return refuse(found);
    if (list.isFolder())
        return refuse(librarian::ListIsAFolder);
    // All entries at once: a drop cut short leaves none.
    const librarian::EErrorCode added = list.addTracks(m_packed, librarian::List::kIndexBehindLastEntry, true, true);
    return added == librarian::Ok ? 0 : refuse(added);
}

int ImportUniversalTrackIdsToListJob::makeListWithEntries(
    librarian::Librarian& librarian, const std::shared_ptr<librarian::Device>& device)
{
    const std::shared_ptr<librarian::Database> database = device->getDatabase(m_targetDatabaseType);
    if (!database)
        return refuse(librarian::NoDatabase);
    try {
        librarian::Database::Transaction transaction(database);
        std::vector<std::string> path = m_targetListPath;
        librarian::List list;
        const librarian::EErrorCode made
            = librarian.createListForTracks(m_targetListType, database, path, list, m_uniqueTargetName);
        if (made != librarian::Ok)
            return refuse(made);
        const librarian::EErrorCode added
            = list.addTracks(m_packed, librarian::List::kIndexBehindLastEntry, true, true);
        if (added != librarian::Ok)
            return refuse(added);
        const librarian::EErrorCode committed = transaction.commit();
        return committed == librarian::Ok ? 0 : refuse(committed);
    } catch (const librarian::exception& e) {
        return refuse(e.code() != 0 ? e.code() : 1);
    }
}

QRegExp ImportFilesToListJob::audioFileFilter()
{
    return ulvoUtils::file::regularExpressionFromFileExtensions(
        { ".mp3", ".m4a", ".mp4", ".aac", ".aif", ".aiff", ".wav", ".flac", ".oga", ".ogg" });
}

ImportFilesToListJob* ImportFilesToListJob::create(std::shared_ptr<librarian::Librarian> librarian,
    ulvo::refptr<LibrarianController> controller, librarian::EListType listType, librarian::EDatabaseType databaseType,
    const QString& destinationPath, const QList<QUrl>& urls, const QRegExp& filter,
    std::vector<std::string> targetListPath, StateMap* stateMap, const LibraryPreferences& preferences)
{
    auto job = std::make_unique<ImportFilesToListJob>(std::move(librarian), std::move(controller), listType,
        databaseType, destinationPath, std::move(targetListPath), stateMap, preferences);
    job->setUrlsToPack(urls, filter, true);
    return job.release();
}

void ImportFilesToListJob::onTracksRemainingChanged(unsigned long remaining)
{
    reportProgressMessage(selfPointer(), QStringLiteral("%1 remaining").arg(remaining));
}

// --- into a playlist at a position ---

ImportUniversalTrackIdsToPlaylistJob::ImportUniversalTrackIdsToPlaylistJob(
    std::shared_ptr<librarian::Librarian> librarian, ulvo::refptr<LibrarianController> controller,
    const QString& destinationPath, std::shared_ptr<librarian::List> targetPlaylist, int insertPosition,
    StateMap* stateMap, const LibraryPreferences& preferences)
    : AbstractPackingJob(std::move(librarian), std::move(controller), destinationPath, stateMap, preferences)
    , m_targetPlaylist(std::move(targetPlaylist))
    , m_insertPosition(insertPosition < 0 ? librarian::List::kIndexBehindLastEntry : insertPosition)
{
}

ImportUniversalTrackIdsToPlaylistJob* ImportUniversalTrackIdsToPlaylistJob::create(
    std::shared_ptr<librarian::Librarian> librarian, ulvo::refptr<LibrarianController> controller,
    const QString& destinationPath, const QVector<qint64>& universalIds,
    std::shared_ptr<librarian::List> targetPlaylist, int insertPosition, StateMap* stateMap,
    const LibraryPreferences& preferences)
{
    auto job = std::make_unique<ImportUniversalTrackIdsToPlaylistJob>(std::move(librarian), std::move(controller),
        destinationPath, std::move(targetPlaylist), insertPosition, stateMap, preferences);
    job->setUniversalTrackIdsToPack(universalIds);
    return job.release();
}

int ImportUniversalTrackIdsToPlaylistJob::onTrackPacked(
    const std::shared_ptr<librarian::Track>& packedTrack, qint64, int)
{
    if (!m_targetPlaylist)
        return 1;
    if (packedTrack)
        m_packed.push_back(packedTrack);
    return 0;
}

int ImportUniversalTrackIdsToPlaylistJob::onPackingStarted()
{
    // A playlist folder holds lists, not tracks: refused before any copy.
    if (!m_targetPlaylist || !m_targetPlaylist->isFolder())
        return 0;
    m_listErrorCode.store(librarian::ListIsAFolder);
    setError(
        QStringLiteral("Packing failed"), refusedMessage(librarian::ListIsAFolder, { m_targetPlaylist->getTitle() }));
    return librarian::ListIsAFolder;
}

int ImportUniversalTrackIdsToPlaylistJob::onPackingFinished()
{
    if (!m_targetPlaylist || m_packed.empty())
        return 0;
    // One after the other from the insert position on, all at once.
    const librarian::EErrorCode added = m_targetPlaylist->addTracks(m_packed, m_insertPosition, true, true);
    if (added != librarian::Ok) {
        int expected = 0;
        if (m_listErrorCode.compare_exchange_strong(expected, added))
            setError(QStringLiteral("Packing failed"), refusedMessage(added, { m_targetPlaylist->getTitle() }));
        return added;
    }
    m_tracksAdded = static_cast<int>(m_packed.size());
    return 0;
}

ImportFilesToPlaylistJob* ImportFilesToPlaylistJob::create(std::shared_ptr<librarian::Librarian> librarian,
    ulvo::refptr<LibrarianController> controller, const QString& destinationPath, const QList<QUrl>& urls,
    const QRegExp& filter, std::shared_ptr<librarian::List> targetPlaylist, int insertPosition, StateMap* stateMap,
    const LibraryPreferences& preferences)
{
    // A folder dropped onto a playlist packs nothing of it (not even its
    // top-level files): only the files the drop names are taken.
    QList<QUrl> files;
    for (const QUrl& url : urls)
        if (!url.isLocalFile() || !QFileInfo(url.toLocalFile()).isDir())
            files.append(url);
    auto job = std::make_unique<ImportFilesToPlaylistJob>(std::move(librarian), std::move(controller), destinationPath,
        std::move(targetPlaylist), insertPosition, stateMap, preferences);
    job->setUrlsToPack(files, filter, false);
    return job.release();
}

void ImportFilesToPlaylistJob::onTracksRemainingChanged(unsigned long remaining)
{
    reportProgressMessage(selfPointer(), QStringLiteral("%1 remaining").arg(remaining));
}
