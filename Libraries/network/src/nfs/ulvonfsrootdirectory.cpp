#include "network/nfs/ulvonfsrootdirectory.h"

#include "network/nfs/nfslogging.h"
#include "network/nfs/ulvonfs.h"

#include "ulvo/filelisting.h"
#include "ulvo/pathutils.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QSet>

#include <sys/stat.h>

using ulvoNfsMessages::Message;

namespace
{

// Whether `path` is `root` or lies below it: prefixes end at a separator, so
// "/media/u/Stick" never takes "/media/u/Stick2".
bool isAtOrBelow(const QString& path, const QString& root)
{
    if (root.isEmpty())
        return false;
    if (path == root)
        return true;
    const QString withSeparator = root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/');
    return path.startsWith(withSeparator);
}

QString canonicalFolder(const QUrl& url)
{
    return url.isLocalFile() ? QFileInfo(url.toLocalFile()).canonicalFilePath() : QString();
}

QString hostText(const ulvoNfsHost* host)
{
    return host ? host->uuid().toString(QUuid::WithoutBraces) + QStringLiteral(" (") + host->name() + QLatin1Char(')')
                : QStringLiteral("(none)");
}

} // namespace

ulvoNfsRootDirectory::ulvoNfsRootDirectory(
    const ulvo::refptr<ulvoNfs>& nfs, std::shared_ptr<ulvoFileFactory> fileFactory)
    : m_nfs(nfs)
    , m_fileFactory(fileFactory)
{
    if (!fileFactory)
        m_ownFileFactory = std::make_shared<ulvoFileFactory>(false);
}

std::shared_ptr<ulvoFileFactory> ulvoNfsRootDirectory::fileFactory()
{
    return m_ownFileFactory ? m_ownFileFactory : m_fileFactory.lock();
}

ulvoNfsRootDirectory::~ulvoNfsRootDirectory()
{
    for (const ulvo::refptr<ulvoNfsSubDirectory>& directory : std::as_const(m_subDirectories))
        directory->stopWatching();
}

std::int64_t ulvoNfsRootDirectory::volumeFileSizeLimit(const QString& path)
{
    const QByteArray type = ulvoUtils::file::detail::fileSystemType(path);
    return type == "vfat" || type == "msdos" || type == "fat" ? kFat32FileSizeLimit : kNoFileSizeLimit;
}

// --- mounts -------------------------------------------------------------------

void ulvoNfsRootDirectory::mountDirectory(const QUrl& url, const QString& name, int64_t fileSizeLimit)
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        qCInfo(log_ulvo_nfs_detailed) << "Mounting" << url << "as" << name;
        for (const Share& share : std::as_const(m_shares))
            if (share.mount.url == url || share.mount.name == name) {
                qCWarning(log_ulvo_nfs_directory_root) << "Tried adding already existing directory!";
                return;
            }
        if (!ulvoNfs::isValidEntryName(name)) {
            qCWarning(log_ulvo_nfs_directory_root) << "Refused a share name that is no path segment";
            return;
        }
        Share share;
        share.mount = { url, name, fileSizeLimit };
        share.canonicalRoot = canonicalFolder(url);
        share.convertNames
            = ulvoUtils::file::detail::needsNameConversion(ulvoUtils::file::detail::fileSystemType(url.toLocalFile()));
        m_shares.append(share);
    }
    qCDebug(log_ulvo_nfs) << "Directory added";
    sendDirectoryContentsToAllHosts();
    emit changed();
}

void ulvoNfsRootDirectory::unmountDirectory(const QUrl& url)
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        qCDebug(log_ulvo_nfs_detailed) << "Unmounting" << url;
        QString root;
        for (int i = m_shares.size() - 1; i >= 0; --i)
            if (m_shares.at(i).mount.url == url) {
                root = m_shares.at(i).canonicalRoot;
                m_shares.remove(i);
            }
        if (!root.isEmpty())
            removeDirectory(QUrl::fromLocalFile(root));
    }
    // The listing reads the table: sent without the lock.
    sendDirectoryContentsToAllHosts();
    emit changed();
    emit unmountDirectoryFinished(url);
}

bool ulvoNfsRootDirectory::isDirectoryMounted(const QUrl& url)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    for (const Share& share : std::as_const(m_shares))
        if (share.mount.url == url)
            return true;
    return false;
}

QVector<ulvoNfsRootDirectory::Mount> ulvoNfsRootDirectory::mounts() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    QVector<Mount> result;
    for (const Share& share : m_shares)
        result.append(share.mount);
    return result;
}

void ulvoNfsRootDirectory::removeDirectory(const QUrl& url)
{
    qCDebug(log_ulvo_nfs) << "Removing Directory" << url;
    const QString prefix = url.toLocalFile();
    for (auto it = m_subDirectories.begin(); it != m_subDirectories.end();) {
        if (isAtOrBelow(it.key(), prefix)) {
            it.value()->stopWatching();
            it = m_subDirectories.erase(it);
        } else {
            ++it;
        }
    }
    for (auto it = m_files.begin(); it != m_files.end();) {
        if (isAtOrBelow(it.key(), prefix))
            it = m_files.erase(it);
        else
            ++it;
    }
    for (auto byId = m_objects.begin(); byId != m_objects.end();) {
        for (auto byHost = byId->begin(); byHost != byId->end();) {
            const ulvo::refptr<ulvoNfsLocalObject> object = byHost->lock();
            if (object && object.get() != this && isAtOrBelow(object->path().toLocalFile(), prefix))
                byHost = byId->erase(byHost);
            else
                ++byHost;
        }
        if (byId->isEmpty())
            byId = m_objects.erase(byId);
        else
            ++byId;
    }
}

QStringList ulvoNfsRootDirectory::entryList(QDir::Filters filters) const
{
    QStringList names;
    if (!(filters & QDir::AllDirs))
        return names;
    const std::lock_guard<std::mutex> lock(m_mutex);
    for (const Share& share : m_shares)
        names.append(share.mount.name);
    return names;
}

std::optional<ulvoNfsRootDirectory::Share> ulvoNfsRootDirectory::shareNamed(const QString& name) const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    for (const Share& share : m_shares)
        if (share.mount.name == name)
            return share;
    return std::nullopt;
}

// --- paths --------------------------------------------------------------------

ulvoNfsRootDirectory::Resolved ulvoNfsRootDirectory::resolve(const QString& remotePath) const
{
    Resolved resolved;
    if (remotePath.isEmpty() || remotePath == QLatin1String("/")) {
        resolved.kind = Resolved::Root;
        return resolved;
    }
    if (!remotePath.startsWith(QLatin1Char('/')) || remotePath.contains(QChar(0))
        || remotePath.contains(QLatin1Char('\\')))
        return resolved;
    const QString rest = remotePath.mid(1);
    const int slash = rest.indexOf(QLatin1Char('/'));
    const QString name = slash < 0 ? rest : rest.left(slash);
    QString inside = slash < 0 ? QString() : rest.mid(slash);
    const std::optional<Share> share = shareNamed(name);
    if (!share || share->canonicalRoot.isEmpty())
        return resolved;
    if (inside.endsWith(QLatin1Char('/')))
        inside.chop(1);
    // Every component one name: no ".", "..", nor an empty one (an absolute path).
    const QStringList components = inside.split(QLatin1Char('/'));
    for (int i = 1; i < components.size(); ++i) {
        const QString& component = components.at(i);
        if (component.isEmpty() || component == QLatin1String(".") || component == QLatin1String(".."))
            return resolved;
    }
    if (share->convertNames)
        inside = ulvoUtils::path::transformMacSpecificCharactersToUnicode(inside);
    const QString canonical = QFileInfo(share->canonicalRoot + inside).canonicalFilePath();
    if (canonical.isEmpty() || !isAtOrBelow(canonical, share->canonicalRoot))
        return resolved; // missing, or a link that leads out of the share
    struct stat status {
    };
    if (::stat(QFile::encodeName(canonical).constData(), &status) != 0)
        return resolved;
    if (S_ISDIR(status.st_mode))
        resolved.kind = Resolved::Folder;
    else if (S_ISREG(status.st_mode))
        resolved.kind = Resolved::File;
    else
        return resolved; // a FIFO, socket or device is not served
    resolved.localPath = canonical;
    resolved.fileSizeLimit = share->mount.fileSizeLimit;
    return resolved;
}

// --- requests -----------------------------------------------------------------

bool ulvoNfsRootDirectory::processRequest(const Message& message, ulvoNfsHost* host)
{
    switch (message.type) {
    case ulvoNfsMessages::eFileRequest:
        return processFileRequest(message, host);
    case ulvoNfsMessages::eDirectoryRequest:
        return processDirectoryRequest(message, host);
    case ulvoNfsMessages::eInfoRequest:
        processInfoRequest(message, host);
        return false;
    default:
        break;
    }
    const ulvo::refptr<ulvoNfsLocalObject> object = objectFromIdAndHost(message.objectId, host);
    if (!object) {
        answerUnavailable(host, message, "Received request for unavailable object from host:");
        return false;
    }
    if (object.get() == this)
        return ulvoNfsLocalDirectory::processRequest(message, host);
    const bool result = object->processRequest(message, host);
    const bool fileEnded
        = message.type == ulvoNfsMessages::eFileRelease || message.type == ulvoNfsMessages::eFileDeleteRequest;
    if (fileEnded || message.type == ulvoNfsMessages::eDirectoryRelease) {
        // The id is forgotten, and a file or folder nobody holds any more.
        const std::lock_guard<std::mutex> lock(m_mutex);
        const auto byId = m_objects.find(message.objectId);
        if (byId != m_objects.end()) {
            byId->remove(host);
            if (byId->isEmpty())
                m_objects.erase(byId);
        }
        if (auto* file = dynamic_cast<ulvoNfsLocalFile*>(object.get()); file && !file->hasRemotes())
            m_files.remove(file->localPath());
        if (auto* folder = dynamic_cast<ulvoNfsSubDirectory*>(object.get()); folder && !folder->hasListeningHosts()) {
            if (const auto found = m_subDirectories.find(folder->path().toLocalFile());
                found != m_subDirectories.end()) {
                found.value()->stopWatching();
                m_subDirectories.erase(found);
            }
        }
    }
    return result;
}

ulvo::refptr<ulvoNfsLocalObject> ulvoNfsRootDirectory::objectFromIdAndHost(unsigned objectId, ulvoNfsHost* host) const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    const auto byId = m_objects.constFind(objectId);
    if (byId == m_objects.constEnd())
        return {};
    const auto byHost = byId->constFind(host);
    return byHost == byId->constEnd() ? ulvo::refptr<ulvoNfsLocalObject>() : byHost->lock();
}

bool ulvoNfsRootDirectory::admitCritical(const ulvoNfsHost* host, int& suppressed)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    Throttle& throttle = m_throttles[host];
    if (throttle.last.isValid() && throttle.last.elapsed() < 1000) {
        ++throttle.suppressed;
        return false;
    }
    suppressed = throttle.suppressed;
    throttle.suppressed = 0;
    throttle.last.start();
    return true;
}

void ulvoNfsRootDirectory::answerUnavailable(ulvoNfsHost* host, const Message& message, const char* why)
{
    if (!host)
        return;
    Message unavailable;
    unavailable.type = ulvoNfsMessages::eObjectUnavailable;
    unavailable.objectId = message.objectId;
    host->writeMessageNonBlocking(unavailable);
    int suppressed = 0;
    if (admitCritical(host, suppressed))
        qCCritical(log_ulvo_nfs_directory_root).noquote()
            << "virtual bool ulvoNfsRootDirectory::processRequest(const ulvoNfsMessages::Message &, ulvoNfsHost *)"
            << why << hostText(host) << "with id" << message.objectId << "type" << int(message.type)
            << (suppressed > 0 ? QStringLiteral("(%1 more in the last second)").arg(suppressed) : QString());
}

bool ulvoNfsRootDirectory::processInfoRequest(const Message& message, ulvoNfsHost* host)
{
    qCDebug(log_ulvo_nfs_directory_root)
        << "bool ulvoNfsRootDirectory::processInfoRequest(const ulvoNfsMessages::Message &, ulvoNfsHost *)"
        << "object id:" << message.objectId << "path:" << message.infoPath;
    Message info;
    info.type = ulvoNfsMessages::eInfo;
    info.objectId = message.objectId;
    const Resolved resolved = resolve(message.infoPath);
    if (resolved.kind == Resolved::Root) {
        info.exists = true;
        info.isDir = true;
        info.flags = kRootFlags;
        const QDateTime now = QDateTime::currentDateTime();
        info.ctime = now;
        info.mtime = now;
        info.atime = now;
        info.size = -1;
    } else if (resolved.kind != Resolved::Refused) {
        const QFileInfo file(resolved.localPath);
        info.exists = file.exists();
        info.isDir = file.isDir();
        info.flags = qint32(file.permissions());
        info.ctime = file.birthTime();
        info.mtime = file.lastModified();
        info.atime = file.lastRead();
        info.size = file.size();
    }
    // A path that names nothing served is answered as missing: all false and zero.
    if (host)
        host->writeMessageNonBlocking(info);
    return false;
}

template <class Kind> int ulvoNfsRootDirectory::servedTo(const ulvoNfsHost* host, bool perId) const
{
    int uses = 0;
    QSet<const ulvoNfsLocalObject*> served;
    for (const auto& byHost : m_objects) {
        const auto entry = byHost.constFind(const_cast<ulvoNfsHost*>(host));
        if (entry == byHost.constEnd())
            continue;
        const ulvo::refptr<ulvoNfsLocalObject> object = entry->lock();
        if (object && dynamic_cast<const Kind*>(object.get())) {
            served.insert(object.get());
            ++uses;
        }
    }
    return perId ? uses : served.size();
}

int ulvoNfsRootDirectory::servedFolderCount() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_subDirectories.size();
}

int ulvoNfsRootDirectory::servedFileCount() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_files.size();
}

bool ulvoNfsRootDirectory::processDirectoryRequest(const Message& message, ulvoNfsHost* host)
{
    qCDebug(log_ulvo_nfs_directory_root)
        << "bool ulvoNfsRootDirectory::processDirectoryRequest(const ulvoNfsMessages::Message &, ulvoNfsHost *)"
        << "object id:" << message.objectId << "path:" << message.directoryPath;
    const Resolved resolved = resolve(message.directoryPath);
    const ulvo::refptr<ulvoNfsHost> peer(host);
    if (resolved.kind == Resolved::Root) {
        if (peer) {
            registerListeningHost(peer, message.objectId);
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_objects[message.objectId][host] = ulvo::weakptr<ulvoNfsLocalObject>(this);
        }
        sendDirectoryInfoMessage(host, true, 0, kNoFileSizeLimit, message.objectId);
        return true;
    }
    if (resolved.kind != Resolved::Folder) {
        int suppressed = 0;
        if (admitCritical(host, suppressed))
            qCWarning(log_ulvo_nfs_directory_root)
                << "bool ulvoNfsRootDirectory::processDirectoryRequest(const ulvoNfsMessages::Message &, ulvoNfsHost *)"
                << "failed to convert path to local url. path:" << message.directoryPath;
        sendDirectoryInfoMessage(host, false, 0, kNoFileSizeLimit, message.objectId);
        return false;
    }
    if (!peer)
        return false;
    ulvo::refptr<ulvoNfsSubDirectory> folder;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        folder = m_subDirectories.value(resolved.localPath);
        const bool servedToPeer = folder && folder->listeningIds(peer).size() > 0;
        if (!servedToPeer && servedTo<ulvoNfsSubDirectory>(host, false) >= kMaxServedFoldersPerPeer) {
            Throttle& throttle = m_throttles[host];
            if (!throttle.capWarned)
                qCWarning(log_ulvo_nfs_directory_root).noquote()
                    << "A peer lists" << kMaxServedFoldersPerPeer << "folders already; refused more:" << hostText(host);
            throttle.capWarned = true;
            folder.reset();
        } else {
            if (!folder) {
                if (!m_watcher)
                    m_watcher = ulvo::makeOwnThreadShared<ulvoNfsFolderWatcher>();
                folder = new ulvoNfsSubDirectory(this, QUrl::fromLocalFile(resolved.localPath), m_watcher);
                m_subDirectories.insert(resolved.localPath, folder);
                if (const ulvo::refptr<ulvoNfs> nfs = m_nfs.lock())
                    connect(folder.get(), &ulvoNfsLocalDirectory::changed, nfs.get(), &ulvoNfs::triggerProcessing);
                const QString key = resolved.localPath;
                connect(folder.get(), &ulvoNfsSubDirectory::unavailable, this, [this, key] {
                    // Its folder went away on disk.
                    const std::lock_guard<std::mutex> guard(m_mutex);
                    if (const auto found = m_subDirectories.find(key); found != m_subDirectories.end()) {
                        found.value()->stopWatching();
                        m_subDirectories.erase(found);
                    }
                });
            } else {
                qCDebug(log_ulvo_nfs_detailed)
                    << "bool ulvoNfsRootDirectory::processDirectoryRequest(const ulvoNfsMessages::Message &, "
                       "ulvoNfsHost *)"
                    << "list didn't change";
            }
            folder->registerListeningHost(peer, message.objectId);
            m_objects[message.objectId][host] = ulvo::weakptr<ulvoNfsLocalObject>(folder.get());
            m_directoriesChanged = true;
        }
    }
    if (!folder) {
        Message unavailable;
        unavailable.type = ulvoNfsMessages::eObjectUnavailable;
        unavailable.objectId = message.objectId;
        host->writeMessageNonBlocking(unavailable);
        return false;
    }
    sendDirectoryInfoMessage(
        host, true, qint32(QFileInfo(resolved.localPath).permissions()), resolved.fileSizeLimit, message.objectId);
    return true;
}

void ulvoNfsRootDirectory::sendDirectoryInfoMessage(
    ulvoNfsHost* host, bool exists, int flags, qint64 fileSizeLimit, unsigned objectId)
{
    if (!host) {
        qCWarning(log_ulvo_nfs_directory_root)
            << "Failed to send directory info message to host, because there is no host";
        return;
    }
    Message info;
    info.type = ulvoNfsMessages::eDirectoryInfo;
    info.objectId = objectId;
    info.directoryExists = exists;
    info.flags = flags;
    info.fileSizeLimit = fileSizeLimit;
    if (!host->writeMessageNonBlocking(info))
        qCWarning(log_ulvo_nfs_directory_root)
            << "Failed to send directory info message to host:" << host->getRootUrl() << "object id:" << objectId;
}

bool ulvoNfsRootDirectory::processFileRequest(const Message& message, ulvoNfsHost* host)
{
    qCDebug(log_ulvo_nfs_directory_root)
        << "bool ulvoNfsRootDirectory::processFileRequest(const ulvoNfsMessages::Message &, ulvoNfsHost *)"
        << "object id:" << message.objectId << "path:" << message.filePath;
    const Resolved resolved = resolve(message.filePath);
    const ulvo::refptr<ulvoNfsHost> peer(host);
    if (resolved.kind != Resolved::File || !peer) {
        // Only existing regular files inside a share: nothing is created.
        Message answer;
        answer.type = ulvoNfsMessages::eFileInfo;
        answer.objectId = message.objectId;
        if (host)
            host->writeMessageNonBlocking(answer);
        return false;
    }
    const ulvo::refptr<ulvoNfs> nfs = m_nfs.lock();
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_filesChanged = true;
    ulvo::refptr<ulvoNfsLocalFile> file = m_files.value(resolved.localPath);
    const bool known = file && m_objects.value(message.objectId).contains(host);
    if (!known && servedTo<ulvoNfsLocalFile>(host, true) >= kMaxOpenFilesPerPeer) {
        Throttle& throttle = m_throttles[host];
        if (!throttle.fileCapWarned)
            qCWarning(log_ulvo_nfs_directory_root).noquote()
                << "A peer holds" << kMaxOpenFilesPerPeer << "open files already; refused more:" << hostText(host);
        throttle.fileCapWarned = true;
        host->writeMessageNonBlocking([&] {
            Message unavailable;
            unavailable.type = ulvoNfsMessages::eObjectUnavailable;
            unavailable.objectId = message.objectId;
            return unavailable;
        }());
        return false;
    }
    if (!file) {
        file
            = new ulvoNfsLocalFile(QUrl::fromLocalFile(resolved.localPath), fileFactory(), nfs, resolved.fileSizeLimit);
        m_files.insert(resolved.localPath, file);
    }
    file->registerListeningHost(peer, message.objectId);
    m_objects[message.objectId][host] = ulvo::weakptr<ulvoNfsLocalObject>(file.get());
    return true;
}

void ulvoNfsRootDirectory::registerListeningHost(const ulvo::refptr<ulvoNfsHost>& host, unsigned id)
{
    ulvoNfsLocalDirectory::registerListeningHost(host, id);
    sendDirectoryContents(host);
}

// --- passes and peers ---------------------------------------------------------

void ulvoNfsRootDirectory::processDirectories(bool& more)
{
    QVector<ulvo::refptr<ulvoNfsSubDirectory>> folders;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        for (const ulvo::refptr<ulvoNfsSubDirectory>& folder : std::as_const(m_subDirectories))
            folders.append(folder);
        m_directoriesChanged = false;
    }
    for (const ulvo::refptr<ulvoNfsSubDirectory>& folder : folders) {
        bool busy = false;
        folder->process(busy);
        more = more || busy;
    }
    const std::lock_guard<std::mutex> lock(m_mutex);
    more = more || m_directoriesChanged;
}

void ulvoNfsRootDirectory::processFiles(bool& more)
{
    // A served file's pages go out paced by its peer's connection, not here.
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_filesChanged = false;
    (void)more;
}

void ulvoNfsRootDirectory::removeHost(const ulvo::refptr<ulvoNfsHost>& host)
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        for (auto it = m_subDirectories.begin(); it != m_subDirectories.end();) {
            it.value()->unregisterListeningHost(host);
            if (it.value()->numberOfListeningHosts() == 0) {
                it.value()->stopWatching();
                it = m_subDirectories.erase(it);
            } else {
                ++it;
            }
        }
        for (auto it = m_files.begin(); it != m_files.end();) {
            it.value()->unregisterListeningHost(host);
            if (!it.value()->hasRemotes())
                it = m_files.erase(it);
            else
                ++it;
        }
        removeHostFromLocalObjects(host.get());
        m_throttles.remove(host.get());
    }
    ulvoNfsLocalDirectory::unregisterListeningHost(host);
    emit changed();
}

void ulvoNfsRootDirectory::removeHostFromLocalObjects(const ulvoNfsHost* host)
{
    for (auto byId = m_objects.begin(); byId != m_objects.end();) {
        byId->remove(const_cast<ulvoNfsHost*>(host));
        if (byId->isEmpty())
            byId = m_objects.erase(byId);
        else
            ++byId;
    }
}

void ulvoNfsRootDirectory::dataWrittenToFile(const QString& path, const ulvoSparseBitArray& pages)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    ulvo::refptr<ulvoNfsLocalFile> file;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        file = m_files.value(canonical);
    }
    if (file)
        file->invalidateFileTransmissionState(pages);
}
