#include "devices/FileBrowserController.h"

#include "engine/preferences/locationcontrol.h"

#include "libjobs/adding/addtracksjob.h"

#include "library/librarycontrol/collectionjobsettings.h"
#include "library/librarycontrol/librariancollectioncontroller.h"
#include "library/librarycontrol/librariancontroller.h"

#include "jobs/framework/jobcontroller.h"
#include "jobs/framework/jobmonitornode.h"

#include "network/nfs/ulvonfs.h"
#include "network/nfs/ulvonfshost.h"
#include "network/nfs/ulvonfsobject.h"

#include "librarian/database.h"
#include "librarian/facade/trackcollection.h"

#include "state/translators/actiontranslators.h"
#include "state/translators/doubletranslator.h"
#include "state/translators/integertranslator.h"
#include "state/translators/stringlisttranslator.h"

#include "ulvo/pathutils.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QQmlEngine>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>
#include <QUuid>

const QString FileBrowserController::kFileBrowserRootDirectory = QStringLiteral("/Volumes");
const QString FileBrowserController::kDisplayTextForNetworkRootEntry = QStringLiteral("Network");

namespace
{

// How long a listing waits for a peer's folder (on a pool thread).
constexpr int kNetworkListingWaitMs = 10000;

const QString kFavoritesFolderName = QStringLiteral("Favorites");
const QString kMusicLinkName = QStringLiteral("Music");

// Whether `path` is `folder` or lies below it.
bool isInside(const QString& path, const QString& folder)
{
    if (folder.isEmpty())
        return false;
    const QString clean = QDir::cleanPath(folder);
    return path == clean || path.startsWith(clean.endsWith(QLatin1Char('/')) ? clean : clean + QLatin1Char('/'));
}

StringListTranslator* stringList(const ulvo::refptr<Property>& property)
{
    return property ? qobject_cast<StringListTranslator*>(property->translator().get()) : nullptr;
}

} // namespace

FileBrowserController::FileBrowserController(StateNode* parentNode, StateMap* map,
    std::shared_ptr<librarian::Librarian> librarian, LibrarianCollectionController* collectionController,
    LibrarianController* librarianController, const ulvo::weakptr<JobController>& jobController,
    const ulvo::refptr<ulvoNfs>& fileService, QObject* parent)
    : QObject(parent)
    , StateNode(parentNode, "FileBrowserController", map, parentNode != nullptr)
    , m_librarian(std::move(librarian))
    , m_collectionController(collectionController)
    , m_librarianController(librarianController)
    , m_jobController(jobController)
    , m_currentFolder(kFileBrowserRootDirectory)
    , m_directoryWatcher(this)
    , m_fileService(fileService)
    , m_embedded(map && Configuration::isEmbedded(map))
{
    if (map) {
        m_supportedFileTypes = map->getProperty("/Client/SupportedFileTypes");
        m_collections = map->getProperty("/Client/Librarian/Collections");
    }
    m_currentIndex = registerProperty("CurrentIndex", IntegerTranslator::createInitialState(0, 0, 0), 0);
    m_openOrCloseCurrentIndex = registerProperty(
        "OpenOrCloseCurrentIndex", ActionTriggerTranslator::createInitialState(false, false, "", ""), 0);
    m_currentItemIndex = registerProperty("CurrentItemIndex", IntegerTranslator::createInitialState(0, 0, 0), 0);
    m_currentContentOffset = registerProperty("CurrentContentOffset", DoubleTranslator::createInitialState(0.0), 0);
    if (collectionController)
        connect(collectionController, &LibrarianCollectionController::reScanSelectedFolder, this,
            &FileBrowserController::reScanSelectedFolder);
    if (m_embedded) {
        connect(&m_directoryWatcher, &QFileSystemWatcher::directoryChanged, this,
            &FileBrowserController::onDirectoryChanged);
        return;
    }
    createFavoritesModel();
    createFileSystemModel();
    createNetworkModel();
}

FileBrowserController::~FileBrowserController()
{
    // A watched folder lives on the exchange thread and is deleted there once
    // let go of. Its connection to this controller is cut while it is still
    // held: otherwise its destruction there could run while this object's own
    // end, here, still reads it to cut that connection.
    for (const auto& watched : m_watchedNetworkDirectories)
        disconnect(watched.first, nullptr, this, nullptr);
    m_watchedNetworkDirectories.clear();
}

QString FileBrowserController::favoritesFolder()
{
    return QStringLiteral("%1/%2").arg(
        ulvoUtils::path::userAppFolder(QCoreApplication::applicationName(), QCoreApplication::organizationName()),
        kFavoritesFolderName);
}

QString FileBrowserController::musicLink()
{
    return QStringLiteral("%1/%2").arg(favoritesFolder(), kMusicLinkName);
}

bool FileBrowserController::createLink(const QString& target, const QString& linkName)
{
    const QFileInfo link(linkName);
    if (!QFileInfo::exists(target) || link.exists() || link.isSymLink())
        return false;
    return QFile::link(target, linkName);
}

void FileBrowserController::createFavoritesModel()
{
    const ulvo::refptr<LibrarianController> librarian = m_librarianController.lock();
    m_favoritesFolderModel = std::make_shared<FileSystemModel>(librarian.get());
    QQmlEngine::setObjectOwnership(m_favoritesFolderModel.get(), QQmlEngine::CppOwnership);
    const QString folder = favoritesFolder();
    const QString link = musicLink();
    const QStringList music = QStandardPaths::standardLocations(QStandardPaths::MusicLocation);
    const QFileInfo linkInfo(link);
    if (linkInfo.exists()) {
        if (music.isEmpty()) {
            qWarning() << "No suitable Music Location found";
        } else if (linkInfo.canonicalFilePath() != QFileInfo(music.first()).canonicalFilePath()) {
            if (!QFile::remove(link))
                qWarning() << "Unable to remove Favorite Music Location";
            else if (!createLink(music.first(), link))
                qWarning() << "Failed to create Music Folder";
        }
    } else {
        if (!QFileInfo(folder).isDir() && !QDir(QFileInfo(folder).path()).mkdir(kFavoritesFolderName))
            qWarning() << "Failed to create Favorites Folder";
        // A link whose target has gone is replaced like a wrong one.
        if (linkInfo.isSymLink() && !QFile::remove(link))
            qWarning() << "Unable to remove Favorite Music Location";
        if (music.isEmpty())
            qWarning() << "No suitable Music Location found";
        else if (!createLink(music.first(), link))
            qWarning() << "Failed to create Music Folder";
    }
    if (QFileInfo(folder).isDir())
        m_favoritesFolderModel->setRootPath(folder);
    else
        qWarning() << "Failed to set root path for Favorites Model";
}

void FileBrowserController::createFileSystemModel()
{
    const ulvo::refptr<LibrarianController> librarian = m_librarianController.lock();
    m_fileSystemModel = std::make_shared<FileSystemModel>(librarian.get());
    QQmlEngine::setObjectOwnership(m_fileSystemModel.get(), QQmlEngine::CppOwnership);
    // The mounted drives are the top level: the folders below every device
    // root.
    m_fileSystemRootPaths = ulvoUtils::path::getDeviceRoots();
    m_fileSystemModel->setRootPaths(m_fileSystemRootPaths);
}

void FileBrowserController::createNetworkModel()
{
    if (!m_fileService)
        return;
    m_networkFolderModel = std::make_shared<FolderTreeModel>(false);
    QQmlEngine::setObjectOwnership(m_networkFolderModel.get(), QQmlEngine::CppOwnership);
    // Peers' folders are listed through the file service's remote folders,
    // on a pool thread: the waits for a peer never hold up this one.
    m_networkFolderModel->setLister([service = m_fileService](const QStringList& folders) {
        QVector<FolderTreeModel::Entry> entries;
        for (const QString& folder : folders) {
            const ulvo::refptr<ulvoNfsDirectory> directory = service->getDirectory(networkUrlOf(folder));
            if (!directory || !directory->waitForData(kNetworkListingWaitMs))
                continue;
            bool complete = false;
            const QString prefix = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
            for (const QString& name : directory->entryList(QDir::Dirs, complete))
                entries.append({ prefix + name, name });
        }
        return entries;
    });
    m_networkFolderModel->setRootPath(QLatin1String(ulvoNfs::kDirectoryPrefix));
    connect(m_networkFolderModel.get(), &FolderTreeModel::addWatchPath, this,
        &FileBrowserController::addNetworkPathToWatch);
    connect(m_networkFolderModel.get(), &FolderTreeModel::removeWatchPath, this,
        &FileBrowserController::removeNetworkPathToWatch);
    connect(this, &FileBrowserController::networkDirectoryChanged, m_networkFolderModel.get(),
        &FolderTreeModel::externalDirectoryChanged);
}

QAbstractItemModel* FileBrowserController::model()
{
    return m_fileSystemModel.get();
}

QModelIndex FileBrowserController::rootModelIndex()
{
    // The drives' top level is the tree's root.
    return QModelIndex();
}

QAbstractItemModel* FileBrowserController::favoritesModel()
{
    return m_favoritesFolderModel.get();
}

QModelIndex FileBrowserController::favoritesModelRootModelIndex()
{
    return m_favoritesFolderModel ? m_favoritesFolderModel->index(musicLink()) : QModelIndex();
}

QAbstractItemModel* FileBrowserController::networkModel()
{
    return m_networkFolderModel.get();
}

QModelIndex FileBrowserController::networkRootModelIndex()
{
    return QModelIndex();
}

QString FileBrowserController::getDisplayTextForNetworkpath(const QString& networkPath)
{
    const QStringList parts = networkPath.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (parts.isEmpty())
        return QStringLiteral("Unknown");
    if (parts.size() == 1)
        return kDisplayTextForNetworkRootEntry;
    const QString& last = parts.last();
    if (parts.size() == 2 && m_fileService && !parts.at(1).startsWith(QLatin1Char('{'))) {
        const QUuid uuid(QLatin1Char('{') + last + QLatin1Char('}'));
        for (const ulvo::refptr<ulvoNfsHost>& host : m_fileService->getHosts())
            if (host && host->uuid() == uuid)
                return host->hostName();
        return QLatin1Char('{') + last.left(last.indexOf(QLatin1Char('-'))) + QLatin1Char('}');
    }
    return last;
}

void FileBrowserController::deviceReleaseRequested(const QString& path)
{
    if (m_embedded)
        return;
    if (m_fileSystemModel) {
        // Only what the tree holds is let go of; nothing is listed for it.
        const QModelIndex index = m_fileSystemModel->knownIndex(QDir::cleanPath(path));
        if (index.isValid())
            m_fileSystemModel->release(index);
    }
    emit driveReleased(path);
}

QUrl FileBrowserController::networkUrlOf(const QString& path)
{
    QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (!parts.isEmpty())
        parts.removeFirst();
    return QUrl(QLatin1String(ulvoNfs::kUrlPrefix) + parts.join(QLatin1Char('/')));
}

void FileBrowserController::addNetworkPathToWatch(const QString& path)
{
    if (m_watchedNetworkPaths.contains(path) || !ulvoNfs::isNetworkPath(path) || !m_fileService)
        return;
    const ulvo::refptr<ulvoNfsDirectory> directory = m_fileService->getDirectory(networkUrlOf(path));
    if (!directory)
        return;
    m_watchedNetworkDirectories[directory.get()] = { directory, path };
    m_watchedNetworkPaths.append(path);
    connect(directory.get(), &ulvoNfsDirectory::changed, this, &FileBrowserController::nfsDirectoryChanged);
    emit networkDirectoryChanged(path);
}

void FileBrowserController::removeNetworkPathToWatch(const QString& path)
{
    if (!ulvoNfs::isNetworkPath(path) || !m_fileService)
        return;
    const ulvo::refptr<ulvoNfsDirectory> directory = m_fileService->getDirectory(networkUrlOf(path));
    if (directory) {
        disconnect(directory.get(), &ulvoNfsDirectory::changed, this, &FileBrowserController::nfsDirectoryChanged);
        m_watchedNetworkDirectories.erase(directory.get());
    }
    m_watchedNetworkPaths.removeAll(path);
}

void FileBrowserController::nfsDirectoryChanged()
{
    auto* directory = qobject_cast<ulvoNfsDirectory*>(sender());
    if (!directory)
        return;
    const auto found = m_watchedNetworkDirectories.find(directory);
    emit networkDirectoryChanged(found == m_watchedNetworkDirectories.end() ? QString() : found->second.second);
}

void FileBrowserController::setSelectedFolder(const QString& folder)
{
    if (const ulvo::refptr<LibrarianController> librarian = m_librarianController.lock())
        librarian->setSourceViewIndex(0);
    setSelectedFolderWithLocalizedFile(folder);
}

void FileBrowserController::reScanSelectedFolder()
{
    setSelectedFolderWithLocalizedFile(m_selectedFolder);
}

bool FileBrowserController::isBrowsable(const QString& folder) const
{
    if (ulvoNfs::isNetworkPath(folder))
        return true;
    const QString clean = QDir::cleanPath(folder);
    if (isInside(clean, favoritesFolder()))
        return true;
    for (const QString& music : QStandardPaths::standardLocations(QStandardPaths::MusicLocation))
        if (isInside(clean, music) || isInside(clean, QFileInfo(music).canonicalFilePath()))
            return true;
    for (const QString& root : ulvoUtils::path::getDeviceRoots())
        if (isInside(clean, root))
            return true;
    return false;
}

void FileBrowserController::setSelectedPath(const QString& path)
{
    if (m_selectedPath == path)
        return;
    m_selectedPath = path;
    emit selectedPathChanged();
}

void FileBrowserController::setSelectedFolderWithLocalizedFile(const QString& folder)
{
    if (!folder.isEmpty() && !isBrowsable(folder)) {
        qWarning() << "File browser: refused a folder that is on no drive, favourite or peer:" << folder;
        return;
    }
    const ulvo::refptr<LibrarianCollectionController> collection = m_collectionController.lock();
    if (collection) {
        setSelectedPath(QString());
        collection->setEmptyCollection(librarian::TrackCollectionFilesystem);
    }
    m_selectedFolder = folder;
    setSelectedPath(m_selectedFolder);
    updateWatchedDirectories();

    // A peer's folder is not asked about here: that would wait for the peer
    // on this thread. The add job finds out on its own.
    const bool network = ulvoNfs::isNetworkPath(m_selectedFolder);
    const QFileInfo info(m_selectedFolder);
    const bool isFolder = !m_selectedFolder.isEmpty() && (network || (info.exists() && info.isDir()));
    if (isFolder && isFileBrowserVisible() && m_librarian) {
        m_trackCollection = librarian::TrackCollection::createTrackCollectionAndRegisterAtLibrarian(
            *m_librarian, librarian::TrackCollectionFilesystem, true);
        m_trackCollection->setOrdering({ { librarian::TrackColumnFilename, librarian::OrderAscending } });
        if (const ulvo::refptr<JobController> jobs = m_jobController.lock()) {
            if (m_addTracksJobBeacon)
                m_addTracksJobBeacon->abortJob();
            if (collection) {
                CollectionJobSettings settings;
                settings.librarian = m_librarian;
                settings.trackCollectionType = librarian::TrackCollectionFilesystem;
                settings.databaseType = librarian::FilesystemDatabase;
                settings.baseCollection = m_trackCollection;
                settings.ordering = m_trackCollection->getOrdering();
                collection->startNewCollectionJob(settings);
            }
            StateMap* map = stateMap().get();
            const QString url = network ? m_selectedFolder : info.absoluteFilePath();
            auto job = std::make_unique<AddTracksJob>(QList<QUrl> { QUrl::fromLocalFile(url) }, false, m_librarian,
                locationDirectory(map, QStringLiteral("ImportedAudioPath")).absolutePath(),
                locationDirectory(map, QStringLiteral("SamplerSetsPath")).absolutePath(),
                locationDirectory(map, QStringLiteral("DrumDecksPath")).absolutePath());
            job->setImportMetadataForFilesystem(!m_embedded);
            job->setTrackCollectionToAppendTracksTo(m_trackCollection);
            const StringListTranslator* types = stringList(m_supportedFileTypes);
            job->setSupportedFileTypes(types ? types->getQStringList() : QStringList());
            m_addTracksJobBeacon = jobs->enqueueJob(job.release(), QStringLiteral("Import tracks"),
                QString::fromLatin1(JobController::kIconAddTracks), true, false);
        }
    }
    if (m_currentFolder != m_selectedFolder) {
        m_currentFolder = m_selectedFolder;
        emit selectedFolderChanged();
    }
}

bool FileBrowserController::isFileBrowserVisible() const
{
    StringListTranslator* collections = stringList(m_collections);
    return collections && collections->getText() == LibrarianController::kCollectionNameFiles;
}

void FileBrowserController::resetRootPath()
{
    if (m_fileSystemModel)
        m_fileSystemModel->setRootPaths(m_fileSystemRootPaths);
    m_currentFolder.clear();
    m_selectedFolder.clear();
    m_trackCollection.reset();
    updateWatchedDirectories();
}

QModelIndex FileBrowserController::setRootPath(const QString& path) const
{
    return m_fileSystemModel ? m_fileSystemModel->setRootPath(path) : QModelIndex();
}

int FileBrowserController::dirsToRemove(const QString& newPath, const QString& previousPath) const
{
    const QChar separator = QDir::separator();
    if (newPath.startsWith(previousPath + separator))
        return 0;
    if (QFileInfo(newPath).dir() == QFileInfo(previousPath).dir())
        return 1;
    const int cut = previousPath.startsWith(newPath + separator) ? newPath.size() : kFileBrowserRootDirectory.size();
    return previousPath.mid(cut).count(separator);
}

void FileBrowserController::updateWatchedDirectories()
{
    if (!m_embedded)
        return;
    const QString& newFolder = m_selectedFolder;
    const QString& oldFolder = m_currentFolder;
    const bool newIsNetwork = ulvoNfs::isNetworkPath(newFolder);
    const bool oldIsNetwork = ulvoNfs::isNetworkPath(oldFolder);
    if (!newIsNetwork && newFolder != oldFolder && !newFolder.isEmpty()) {
        m_directoryWatcher.addPath(newFolder);
        if (oldIsNetwork)
            return;
        QString path = oldFolder;
        for (int i = dirsToRemove(newFolder, oldFolder); i > 0 && !path.isEmpty(); --i) {
            m_directoryWatcher.removePath(path);
            path = path.left(path.lastIndexOf(QDir::separator()));
        }
        return;
    }
    if ((!oldIsNetwork && newIsNetwork) || m_selectedFolder.isEmpty()) {
        const QStringList watched = m_directoryWatcher.directories();
        if (!watched.isEmpty())
            m_directoryWatcher.removePaths(watched);
    }
}

void FileBrowserController::onDirectoryChanged(const QString& path)
{
    // The change may be a folder still being written: look a little later,
    // without holding up this thread.
    QTimer::singleShot(kSleepTimeBeforeFileInfoExistenceCheckInMilliseconds, this, [this, path] {
        emit refreshFolderModel(path);
        if (QFileInfo::exists(path) && !QFileInfo::exists(m_selectedFolder))
            emit currentPathInvalidated(path);
    });
}
