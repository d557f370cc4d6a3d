#include "network/nfs/ulvonfslocaldirectory.h"

#include "network/nfs/nfslogging.h"

#include <QFileInfo>
#include <QMetaObject>

#include <algorithm>

using ulvoNfsMessages::Message;

namespace
{

Message contentsMessage(unsigned id)
{
    Message message;
    message.type = ulvoNfsMessages::eDirectoryContents;
    message.objectId = id;
    return message;
}

} // namespace

// --- ulvoNfsLocalObject -------------------------------------------------------

ulvoNfsLocalObject::ulvoNfsLocalObject() = default;
ulvoNfsLocalObject::~ulvoNfsLocalObject() = default;

// --- ulvoNfsLocalDirectory ----------------------------------------------------

ulvoNfsLocalDirectory::~ulvoNfsLocalDirectory()
{
    announceUnavailable();
}

void ulvoNfsLocalDirectory::announceUnavailable()
{
    std::map<ulvo::refptr<ulvoNfsHost>, std::vector<unsigned>> hosts;
    {
        const std::lock_guard<std::mutex> lock(listeningHostsMutex);
        hosts.swap(listeningHosts);
    }
    for (const auto& [host, ids] : hosts)
        for (const unsigned id : ids) {
            Message message;
            message.type = ulvoNfsMessages::eObjectUnavailable;
            message.objectId = id;
            host->writeMessageNonBlocking(message);
        }
}

bool ulvoNfsLocalDirectory::processRequest(const Message& message, ulvoNfsHost* host)
{
    if (message.type != ulvoNfsMessages::eDirectoryRelease)
        return false;
    unregisterListeningHost(ulvo::refptr<ulvoNfsHost>(host), message.objectId);
    return true;
}

void ulvoNfsLocalDirectory::registerListeningHost(const ulvo::refptr<ulvoNfsHost>& host, unsigned id)
{
    if (!host)
        return;
    const std::lock_guard<std::mutex> lock(listeningHostsMutex);
    std::vector<unsigned>& ids = listeningHosts[host];
    if (std::find(ids.begin(), ids.end(), id) != ids.end()) {
        qCCritical(log_ulvo_nfs) << "Someones trying to double register !!";
        return;
    }
    ids.push_back(id);
}

void ulvoNfsLocalDirectory::unregisterListeningHost(const ulvo::refptr<ulvoNfsHost>& host, unsigned id)
{
    bool lastId = false;
    {
        const std::lock_guard<std::mutex> lock(listeningHostsMutex);
        const auto entry = listeningHosts.find(host);
        if (entry == listeningHosts.end()) {
            qCWarning(log_ulvo_nfs) << "Got eDirectoryRelease for non registered host!";
            return;
        }
        std::vector<unsigned>& ids = entry->second;
        const auto found = std::find(ids.begin(), ids.end(), id);
        if (found == ids.end())
            qCWarning(log_ulvo_nfs) << "Got eDirectoryRelease for non registered objected id!";
        else
            ids.erase(found);
        lastId = ids.empty();
    }
    if (lastId)
        unregisterListeningHost(host);
}

void ulvoNfsLocalDirectory::unregisterListeningHost(const ulvo::refptr<ulvoNfsHost>& host)
{
    const std::lock_guard<std::mutex> lock(listeningHostsMutex);
    listeningHosts.erase(host);
}

void ulvoNfsLocalDirectory::unregisterListeningHost(const ulvo::refptr<ulvoNetworkExchange::Host>& host)
{
    ulvo::refptr<ulvoNfsHost> peer;
    {
        const std::lock_guard<std::mutex> lock(listeningHostsMutex);
        for (const auto& entry : listeningHosts)
            if (entry.first->compareHost(host)) {
                peer = entry.first;
                break;
            }
    }
    if (peer)
        unregisterListeningHost(peer);
}

int ulvoNfsLocalDirectory::numberOfListeningHosts() const
{
    return int(listeningHosts.size());
}

bool ulvoNfsLocalDirectory::hasListeningHosts() const
{
    const std::lock_guard<std::mutex> lock(listeningHostsMutex);
    return !listeningHosts.empty();
}

std::vector<unsigned> ulvoNfsLocalDirectory::listeningIds(const ulvo::refptr<ulvoNfsHost>& host) const
{
    const std::lock_guard<std::mutex> lock(listeningHostsMutex);
    const auto entry = listeningHosts.find(host);
    return entry == listeningHosts.end() ? std::vector<unsigned>() : entry->second;
}

void ulvoNfsLocalDirectory::process(bool& more)
{
    more = false;
}

void ulvoNfsLocalDirectory::sendDirectoryContents(const ulvo::refptr<ulvoNfsHost>& host)
{
    sendDirectoryContents(host, listeningIds(host));
}

void ulvoNfsLocalDirectory::sendDirectoryContents(
    const ulvo::refptr<ulvoNfsHost>& host, const std::vector<unsigned>& ids)
{
    if (!host || ids.empty())
        return;
    const QStringList dirs = entryList(QDir::AllDirs | QDir::NoDotAndDotDot);
    const QStringList files = entryList(QDir::Files);
    std::vector<Message> pieces;
    if (!dirs.isEmpty() || files.isEmpty()) {
        Message message = contentsMessage(0);
        message.entries = dirs;
        message.isFirst = true;
        message.isLast = files.isEmpty();
        message.containsDirectories = true;
        for (Message& piece : ulvoNfsMessages::splitDirectoryContents(message))
            pieces.push_back(std::move(piece));
    }
    if (!files.isEmpty()) {
        Message message = contentsMessage(0);
        message.entries = files;
        message.isFirst = dirs.isEmpty();
        message.isLast = true;
        message.containsDirectories = false;
        for (Message& piece : ulvoNfsMessages::splitDirectoryContents(message))
            pieces.push_back(std::move(piece));
    }
    for (const unsigned id : ids)
        for (Message& piece : pieces) {
            piece.objectId = id;
            host->writeMessageNonBlocking(piece);
        }
}

void ulvoNfsLocalDirectory::sendDirectoryContentsToAllHosts()
{
    std::map<ulvo::refptr<ulvoNfsHost>, std::vector<unsigned>> hosts;
    {
        const std::lock_guard<std::mutex> lock(listeningHostsMutex);
        hosts = listeningHosts;
    }
    // The listing is read without the lock: nothing here waits for a peer.
    for (const auto& [host, ids] : hosts)
        sendDirectoryContents(host, ids);
}

// --- ulvoNfsListingCursor -----------------------------------------------------

ulvoNfsListingCursor::ulvoNfsListingCursor(const QDir& directory)
    : m_directory(directory)
{
}

bool ulvoNfsListingCursor::nextPiece(Message& piece)
{
    if (isIdle())
        return false;
    piece.isFirst = m_restartPending;
    if (m_restartPending) {
        // A listing under way starts over.
        m_directories = ulvoUtils::file::directoryContentHandle(m_directory, kDirectoryFilters);
        m_files = ulvoUtils::file::directoryContentHandle(m_directory, kFileFilters);
        m_restartPending = false;
    }
    piece.containsDirectories = m_directories->hasNext();
    if (m_directories->hasNext())
        piece.entries = m_directories->getNext(kEntriesPerPiece);
    else if (m_files->hasNext())
        piece.entries = m_files->getNext(kEntriesPerPiece);
    else
        piece.entries.clear();
    piece.isLast = !m_directories->hasNext() && !m_files->hasNext();
    if (piece.isLast) {
        m_directories.reset();
        m_files.reset();
    }
    return true;
}

// --- ulvoNfsFolderWatcher -----------------------------------------------------

ulvoNfsFolderWatcher::ulvoNfsFolderWatcher()
{
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, &ulvoNfsFolderWatcher::onDirectoryChanged);
}

bool ulvoNfsFolderWatcher::watch(const QString& path, QObject* receiver)
{
    auto receivers = m_receivers.find(path);
    if (receivers == m_receivers.end()) {
        if (!m_watcher.addPath(path))
            return false;
        receivers = m_receivers.insert(path, {});
    }
    receivers->append(QPointer<QObject>(receiver));
    return true;
}

void ulvoNfsFolderWatcher::unwatch(const QString& path, QObject* receiver)
{
    const auto receivers = m_receivers.find(path);
    if (receivers == m_receivers.end())
        return;
    receivers->removeAll(QPointer<QObject>(receiver));
    receivers->removeAll(QPointer<QObject>());
    if (receivers->isEmpty()) {
        m_receivers.erase(receivers);
        m_watcher.removePath(path);
    }
}

void ulvoNfsFolderWatcher::onDirectoryChanged(const QString& path)
{
    // A copy: a holder may stop watching while it is told.
    const QList<QPointer<QObject>> receivers = m_receivers.value(path);
    for (const QPointer<QObject>& receiver : receivers)
        if (receiver)
            QMetaObject::invokeMethod(
                receiver, "onDirectoryContentChanged", Qt::DirectConnection, Q_ARG(QString, path));
}

// --- ulvoNfsSubDirectory::Remote ----------------------------------------------

ulvoNfsSubDirectory::Remote::Remote(const ulvo::refptr<ulvoNfsHost>& host, unsigned objectId, const QDir& directory)
    : m_host(host)
    , m_objectId(objectId)
    , m_cursor(directory)
{
}

bool ulvoNfsSubDirectory::Remote::process()
{
    Message piece = contentsMessage(m_objectId);
    if (!m_cursor.nextPiece(piece))
        return false;
    const ulvo::refptr<ulvoNfsHost> host = m_host.lock();
    if (host && host->writeMessageNonBlocking(piece)) {
        if (log_ulvo_nfs_detailed().isDebugEnabled())
            qCDebug(log_ulvo_nfs_detailed)
                << "send content of sub-directory to remote" << host->getRootUrl() << "object id:" << m_objectId
                << "restart:" << piece.isFirst << "entries:" << piece.entries.size();
    } else {
        qCWarning(log_ulvo_nfs) << "Host has disappeared";
    }
    return !piece.isLast;
}

// --- ulvoNfsSubDirectory ------------------------------------------------------

ulvoNfsSubDirectory::ulvoNfsSubDirectory(
    ulvoNfsLocalDirectory* parent, const QUrl& url, std::shared_ptr<ulvoNfsFolderWatcher> watcher)
    : m_directory(url.toLocalFile())
    , m_url(url)
    , m_watcher(watcher ? std::move(watcher) : std::make_shared<ulvoNfsFolderWatcher>())
{
    (void)parent;
    m_watched = m_watcher->watch(m_directory.absolutePath(), this);
}

ulvoNfsSubDirectory::~ulvoNfsSubDirectory()
{
    stopWatching();
    {
        const std::lock_guard<std::mutex> lock(m_remotesMutex);
        m_remotes.clear();
    }
}

void ulvoNfsSubDirectory::stopWatching()
{
    if (m_watched)
        m_watcher->unwatch(m_directory.absolutePath(), this);
    m_watched = false;
}

QStringList ulvoNfsSubDirectory::entryList(QDir::Filters filters) const
{
    return ulvoUtils::file::directoryContent(m_directory, filters);
}

bool ulvoNfsSubDirectory::processRequest(const Message& message, ulvoNfsHost* host)
{
    return ulvoNfsLocalDirectory::processRequest(message, host);
}

void ulvoNfsSubDirectory::registerListeningHost(const ulvo::refptr<ulvoNfsHost>& host, unsigned id)
{
    if (!host)
        return;
    ulvoNfsLocalDirectory::registerListeningHost(host, id);
    const std::lock_guard<std::mutex> lock(m_remotesMutex);
    const bool known = std::any_of(m_remotes.begin(), m_remotes.end(), [&](const std::shared_ptr<Remote>& remote) {
        return remote->objectId() == id && remote->host().lock() == host;
    });
    if (known) {
        qCDebug(log_ulvo_nfs_detailed) << "known host";
    } else {
        m_remotes.push_back(std::make_shared<Remote>(host, id, QDir(m_directory.absolutePath())));
        qCDebug(log_ulvo_nfs_detailed) << "unknown host";
    }
    m_remotesChanged = true;
}

void ulvoNfsSubDirectory::unregisterListeningHost(const ulvo::refptr<ulvoNfsHost>& host)
{
    qCDebug(log_ulvo_nfs) << "unregister" << m_directory.absolutePath() << (host ? host->getRootUrl() : QUrl());
    ulvoNfsLocalDirectory::unregisterListeningHost(host);
    const std::lock_guard<std::mutex> lock(m_remotesMutex);
    const std::size_t before = m_remotes.size();
    m_remotes.erase(std::remove_if(m_remotes.begin(), m_remotes.end(),
                        [&](const std::shared_ptr<Remote>& remote) {
                            const ulvo::refptr<ulvoNfsHost> peer = remote->host().lock();
                            if (!peer || peer != host)
                                return false;
                            qCDebug(log_ulvo_nfs)
                                << "removed host from remotes of directory with object id:" << remote->objectId();
                            return true;
                        }),
        m_remotes.end());
    if (m_remotes.size() != before)
        m_remotesChanged = true;
}

void ulvoNfsSubDirectory::process(bool& more)
{
    more = false;
    std::unique_lock<std::mutex> lock(m_remotesMutex);
    m_remotesChanged = false;
    for (std::size_t i = 0; i < m_remotes.size(); ++i) {
        const std::shared_ptr<Remote> remote = m_remotes[i];
        lock.unlock();
        if (remote->process())
            more = true;
        lock.lock();
        if (m_remotesChanged) {
            // Listeners came or went meanwhile: the next pass starts at the first.
            more = true;
            return;
        }
    }
}

int ulvoNfsSubDirectory::numberOfRemotes() const
{
    const std::lock_guard<std::mutex> lock(m_remotesMutex);
    return int(m_remotes.size());
}

void ulvoNfsSubDirectory::onDirectoryContentChanged(const QString& directory)
{
    (void)directory;
    if (!QFileInfo(m_directory.absolutePath()).isDir()) {
        // The folder has gone: nobody can list it any more.
        qCDebug(log_ulvo_nfs) << "Served folder has gone:" << m_directory.absolutePath();
        {
            const std::lock_guard<std::mutex> lock(m_remotesMutex);
            m_remotes.clear();
            m_remotesChanged = true;
        }
        stopWatching();
        announceUnavailable();
        emit unavailable();
        return;
    }
    const QStringList list = entryList(QDir::Dirs | ulvoNfsListingCursor::kFileFilters | QDir::NoDotAndDotDot);
    if (list == m_lastEntries)
        return;
    m_lastEntries = list;
    {
        // The listeners' marks are set on the thread of the passes.
        const std::lock_guard<std::mutex> lock(m_remotesMutex);
        for (const std::shared_ptr<Remote>& remote : m_remotes)
            remote->restart();
    }
    emit changed();
}
