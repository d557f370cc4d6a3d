#include "network/nfs/ulvonfs.h"

#include "network/nfs/nfslogging.h"
#include "network/nfs/ulvonfsrootdirectory.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QPointer>
#include <QThread>

#include <cstring>

using ulvoNfsMessages::Message;

namespace
{

// Directories are looked up by their URL without a trailing slash, its "."
// and ".." segments resolved (stored paths are outside text).
QString keyOf(const QUrl& url)
{
    return url.adjusted(QUrl::StripTrailingSlash | QUrl::NormalizePathSegments).toString();
}

// A peer's root, "net://peer" and "net://peer/" alike.
QString rootKeyOf(const QUrl& url)
{
    QString key = keyOf(url);
    while (key.endsWith(QLatin1Char('/')))
        key.chop(1);
    return key;
}

// A "." or ".." left after resolving (or spelt encoded) names no share.
bool hasDotSegment(const QUrl& url)
{
    const QStringList segments
        = url.adjusted(QUrl::NormalizePathSegments).path(QUrl::FullyDecoded).split(QLatin1Char('/'));
    return segments.contains(QStringLiteral(".")) || segments.contains(QStringLiteral(".."));
}

// Whether a URL text is `prefix` or lies below it (whole components).
bool isUnder(const QString& text, const QString& prefix)
{
    return text == prefix || text.startsWith(prefix.endsWith(QLatin1Char('/')) ? prefix : prefix + QLatin1Char('/'));
}

bool isLowerCaseUuid(const QString& text)
{
    return ulvoNfs::isCanonicalUuid(text) && text == text.toLower();
}

} // namespace

// --- construction -------------------------------------------------------------

ulvoNfs::ulvoNfs()
{
    ulvoNfsMessages::registerMetaType();
    // The root directory's mount slot is called queued with a size limit.
    qRegisterMetaType<int64_t>("int64_t");
    // A directory hands itself over when it becomes unavailable.
    qRegisterMetaType<ulvo::refptr<ulvoNfsDirectory>>("ulvo::refptr<ulvoNfsDirectory>");
    m_hostDirectory = new ulvoNfsHostDirectory(*this);
}

ulvoNfs::~ulvoNfs()
{
    m_hostEnumerator.reset();
    disconnect(this, nullptr, nullptr, nullptr);
    if (m_hostDirectory)
        m_hostDirectory->disconnect(this);
    QVector<ulvo::refptr<ulvoNfsHost>> hosts;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        hosts.swap(m_hosts);
    }
    for (const ulvo::refptr<ulvoNfsHost>& host : hosts) {
        disconnect(host.get(), nullptr, this, nullptr);
        host->setIsUnavailable();
    }
}

ulvo::refptr<ulvoNfs> ulvoNfs::create(const ulvo::refptr<ulvoNetworkExchange::AbstractNetwork>& network,
    std::shared_ptr<ulvoFileFactory> fileFactory, unsigned long long pageCacheSize)
{
    const ulvo::refptr<ulvoNfs> nfs(new ulvoNfs);
    qCInfo(log_ulvo_nfs_detailed) << "ulvoNfs starting up...";
    nfs->m_network = network;
    nfs->m_hostEnumerator = std::make_unique<ulvoNetworkExchange::HostEnumerator>(
        network, QStringList { QLatin1String(ulvoNfsHost::kServiceName) }, true, true);
    nfs->m_rootDirectory = new ulvoNfsRootDirectory(nfs, std::move(fileFactory));
    nfs->m_pageCache = std::make_shared<ulvoUtils::PageCache>(pageCacheSize, 0);
    QThread* const thread = network->networkThread();
    nfs->m_rootDirectory->moveToThread(thread);
    nfs->m_hostDirectory->moveToThread(thread);
    nfs->moveToThread(thread);
    connect(nfs->m_rootDirectory.get(), &ulvoNfsRootDirectory::unmountDirectoryFinished, nfs.get(),
        &ulvoNfs::onUnmountDirectoryFinished, Qt::DirectConnection);
    using ulvoNetworkExchange::HostEnumerator;
    connect(nfs->m_hostEnumerator.get(), &HostEnumerator::hostAdded, nfs.get(), &ulvoNfs::onHostAdded,
        Qt::DirectConnection);
    connect(nfs->m_hostEnumerator.get(), &HostEnumerator::hostRemoved, nfs.get(), &ulvoNfs::onHostRemoved,
        Qt::DirectConnection);
    nfs->m_hostEnumerator->start();
    qCInfo(log_ulvo_nfs_detailed) << "ulvoNfs up and running";
    return nfs;
}

// --- paths --------------------------------------------------------------------

bool ulvoNfs::isNetworkPath(const QString& path)
{
    return path.startsWith(QLatin1String(kUrlPrefix)) || path.startsWith(QLatin1String(kDirectoryPrefix));
}

bool ulvoNfs::isNetworkPath(const char* path)
{
    return path
        && (std::strncmp(path, kUrlPrefix, sizeof(kUrlPrefix) - 1) == 0
            || std::strncmp(path, kDirectoryPrefix, sizeof(kDirectoryPrefix) - 1) == 0);
}

bool ulvoNfs::isValidEntryName(const QString& name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")
        || name.toUtf8().size() > kMaximumNameBytes)
        return false;
    for (const QChar c : name)
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.category() == QChar::Other_Control)
            return false;
    return true;
}

bool ulvoNfs::isCanonicalUuid(const QString& text)
{
    constexpr int kLength = 36;
    if (text.size() != kLength)
        return false;
    for (int i = 0; i < kLength; ++i) {
        const QChar c = text.at(i);
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        const bool hex = (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            || (c >= QLatin1Char('a') && c <= QLatin1Char('f')) || (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
        if (dash ? c != QLatin1Char('-') : !hex)
            return false;
    }
    return true;
}

QString ulvoNfs::normalizePath(const QString& path)
{
    if (!path.startsWith(QLatin1String(kDirectoryPrefix)))
        return path;
    return QLatin1String(kUrlPrefix) + path.mid(static_cast<int>(sizeof(kDirectoryPrefix) - 1));
}

bool ulvoNfs::parseUrl(const QString& url, ulvo::refptr<ulvoNfsHost>& host) const
{
    const QString text = normalizePath(url);
    if (!text.startsWith(QLatin1String(kUrlPrefix)))
        return false;
    const int hostStart = int(sizeof(kUrlPrefix) - 1);
    const int slash = text.indexOf(QLatin1Char('/'), hostStart);
    const QString uuid = text.mid(hostStart, slash < 0 ? -1 : slash - hostStart);
    if (!isLowerCaseUuid(uuid))
        return false;
    return parseUrl(QUrl(text), host);
}

bool ulvoNfs::parseUrl(const QUrl& url, ulvo::refptr<ulvoNfsHost>& host) const
{
    host = peerOfUrl(url);
    return bool(host);
}

ulvo::refptr<ulvoNfsHost> ulvoNfs::peerOfUrl(const QUrl& url) const
{
    if (url.scheme() != QLatin1String("net"))
        return {};
    const QString uuid = url.host(QUrl::FullyDecoded);
    if (!isLowerCaseUuid(uuid) || QUuid(uuid).isNull())
        return {};
    const std::lock_guard<std::mutex> lock(m_mutex);
    for (const ulvo::refptr<ulvoNfsHost>& peer : m_hosts)
        // Only peers of the exchange are asked; a root handed over answers nothing.
        if (peer->exchangeHost() && peer->getRootUrl().host() == uuid)
            return peer;
    return {};
}

// --- directories --------------------------------------------------------------

ulvo::refptr<ulvoNfsDirectory> ulvoNfs::getDirectory(const QUrl& url)
{
    if (log_ulvo_nfs().isDebugEnabled())
        qCInfo(log_ulvo_nfs_detailed) << "Directory requested:" << url;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (const ulvo::refptr<ulvoNfsDirectory> given = m_directories.value(keyOf(url)))
            return given;
    }
    if (url.scheme() == QLatin1String("net") && url.host(QUrl::FullyDecoded).isEmpty())
        return m_hostDirectory;
    const ulvo::refptr<ulvoNfsHost> peer = peerOfUrl(url);
    if (!peer)
        return {};
    const QString key = url.toString();
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (const ulvo::refptr<ulvoNfsDirectory> known = m_directoriesByUrl.value(key).lock()) {
        if (!known->isUnavailable()) {
            qCDebug(log_ulvo_nfs_detailed) << "ulvo::refptr<ulvoNfsDirectory> ulvoNfs::getDirectory(const QUrl&)"
                                           << "Directory already exists for path:" << url;
            return known;
        }
        qCDebug(log_ulvo_nfs_detailed) << "ulvo::refptr<ulvoNfsDirectory> ulvoNfs::getDirectory(const QUrl&)"
                                       << "Found unavailable directory in map:" << url;
    }
    const unsigned id = m_nextObjectId.fetch_add(1);
    qCInfo(log_ulvo_nfs_detailed) << "ulvo::refptr<ulvoNfsDirectory> ulvoNfs::getDirectory(const QUrl&)"
                                  << "Creating new directory for path:" << url << id;
    const ulvo::refptr<ulvoNfsRemoteDirectory> directory(new ulvoNfsRemoteDirectory(peer, url, id, m_pace));
    directory->moveToThread(thread());
    directory->sendRequest(false);
    m_directoriesByUrl.insert(key, ulvo::weakptr<ulvoNfsDirectory>(directory.get()));
    m_objectsById.insert(id, ulvo::weakptr<ulvoNfsObject>(directory.get()));
    return directory;
}

void ulvoNfs::addDirectory(const ulvo::refptr<ulvoNfsDirectory>& directory)
{
    if (!directory)
        return;
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_directories.insert(keyOf(directory->url()), directory);
}

void ulvoNfs::removeDirectory(const QUrl& url)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_directories.remove(keyOf(url));
}

// --- files --------------------------------------------------------------------

ulvo::refptr<ulvoNfsFile> ulvoNfs::getFile(const QUrl& url, bool keepAlive)
{
    if (log_ulvo_nfs().isDebugEnabled())
        qCInfo(log_ulvo_nfs_detailed) << "File requested:" << url;
    const ulvo::refptr<ulvoNfsHost> peer = peerOfUrl(url);
    if (!peer || !m_pageCache)
        return {};
    const QString key = url.toString();
    const std::lock_guard<std::mutex> lock(m_mutex);
    ulvo::refptr<ulvoNfsFile> file = m_filesByUrl.value(key).lock();
    if (file && file->isUnavailable()) {
        qCDebug(log_ulvo_nfs_detailed) << "ulvo::refptr<ulvoNfsFile> ulvoNfs::getFile(const QUrl&, bool)"
                                       << "Found unavailable file in map:" << url;
        file.reset();
    }
    if (!file) {
        const unsigned id = m_nextObjectId.fetch_add(1);
        qCDebug(log_ulvo_nfs_detailed) << "Creating new file for:" << url << "object id:" << id;
        file = new ulvoNfsFile(*this, peer, m_pageCache, url, id);
        file->moveToThread(thread());
        m_filesByUrl.insert(key, ulvo::weakptr<ulvoNfsFile>(file.get()));
        m_objectsById.insert(id, ulvo::weakptr<ulvoNfsObject>(file.get()));
    }
    if (keepAlive)
        file->applyKeepAlive();
    return file;
}

bool ulvoNfs::hasActiveFiles() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    for (const ulvo::weakptr<ulvoNfsFile>& file : m_filesByUrl)
        if (!file.expired())
            return true;
    return false;
}

// --- infos --------------------------------------------------------------------

ulvo::refptr<ulvoNfsInfo> ulvoNfs::getInfo(const QUrl& url)
{
    if (url.scheme() != QLatin1String("net") || url.host().isEmpty())
        return {};
    if (log_ulvo_nfs().isDebugEnabled())
        qCDebug(log_ulvo_nfs_detailed) << "Info requested:" << url;
    const QString key = keyOf(url);
    if (hasDotSegment(url)) {
        const ulvo::refptr<ulvoNfsInfo> info(new ulvoNfsInfo(url));
        info->answer(true, false);
        return info;
    }
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        for (auto it = m_directories.cbegin(); it != m_directories.cend(); ++it)
            if (key == it.key() || key.startsWith(it.key() + QLatin1Char('/'))) {
                const ulvo::refptr<ulvoNfsInfo> info(new ulvoNfsInfo(url));
                info->answer(true, it.value()->isWritable());
                return info;
            }
    }
    if (const ulvo::refptr<ulvoNfsHost> peer = peerOfUrl(url)) {
        const QString text = url.toString();
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            if (const ulvo::refptr<ulvoNfsInfo> known = m_infosByUrl.value(text).lock()) {
                qCDebug(log_ulvo_nfs_detailed) << "There is an entry for:" << url;
                return known;
            }
        }
        const unsigned id = m_nextObjectId.fetch_add(1);
        qCDebug(log_ulvo_nfs_detailed) << "Creating new Info for:" << url;
        const ulvo::refptr<ulvoNfsInfo> info(new ulvoNfsInfo(peer, url, id, m_pace));
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_infosByUrl.insert(text, ulvo::weakptr<ulvoNfsInfo>(info.get()));
        m_objectsById.insert(id, ulvo::weakptr<ulvoNfsObject>(info.get()));
        m_recentInfos.push_back(info);
        while (int(m_recentInfos.size()) > kRecentInfos)
            m_recentInfos.pop_front();
        return info;
    }
    if (m_network)
        return {};
    // Without a network the answer is handed over later (answerInfo).
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (const ulvo::refptr<ulvoNfsInfo> waiting = m_pendingInfos.value(key))
        return waiting;
    const ulvo::refptr<ulvoNfsInfo> info(new ulvoNfsInfo(url));
    if (m_pendingInfos.size() >= kMaximumPendingInfos)
        m_pendingInfos.erase(m_pendingInfos.begin());
    m_pendingInfos.insert(key, info);
    return info;
}

void ulvoNfs::answerInfo(const QUrl& url, bool exists, bool writable)
{
    ulvo::refptr<ulvoNfsInfo> info;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        info = m_pendingInfos.take(keyOf(url));
    }
    if (info)
        info->answer(exists, writable);
}

// --- peers --------------------------------------------------------------------

QVector<ulvo::refptr<ulvoNfsHost>> ulvoNfs::getHosts() const
{
    // A copy of its own, not one sharing the list's storage: the network
    // thread appends to that storage in place once Qt's (relaxed) count says
    // it is unshared again, which orders nothing with a caller's reads.
    const std::lock_guard<std::mutex> lock(m_mutex);
    return QVector<ulvo::refptr<ulvoNfsHost>>(m_hosts.cbegin(), m_hosts.cend());
}

int ulvoNfs::numberOfRemoteHosts() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_hosts.size();
}

void ulvoNfs::addHost(const ulvo::refptr<ulvoNfsHost>& host)
{
    if (!host)
        return;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        bool replaced = false;
        for (ulvo::refptr<ulvoNfsHost>& known : m_hosts)
            if (rootKeyOf(known->getRootUrl()) == rootKeyOf(host->getRootUrl())) {
                known = host;
                replaced = true;
                break;
            }
        if (!replaced)
            m_hosts.append(host);
    }
    emit hostsChanged();
}

void ulvoNfs::removeHost(const QUrl& rootUrl)
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        const QString key = rootKeyOf(rootUrl);
        for (int i = m_hosts.size() - 1; i >= 0; --i)
            if (rootKeyOf(m_hosts[i]->getRootUrl()) == key)
                m_hosts.remove(i);
    }
    emit hostsChanged();
}

void ulvoNfs::onHostAdded(ulvo::refptr<ulvoNetworkExchange::Host> host)
{
    if (!host)
        return;
    ulvo::refptr<ulvoNfsHost> peer;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        for (const ulvo::refptr<ulvoNfsHost>& known : m_hosts)
            if (known->uuid() == host->getUuid()) {
                qCWarning(log_ulvo_nfs) << "void ulvoNfs::onHostAdded(ulvo::refptr<ulvoNetworkExchange::Host>)"
                                        << "host added which is already known:" << host->getUuid() << host->getName();
                return;
            }
        peer = new ulvoNfsHost(host);
        m_hosts.append(peer);
    }
    connect(peer.get(), &ulvoNfsHost::messageReceived, this, &ulvoNfs::onMessageReceived, Qt::DirectConnection);
    writeHostInfoMessageToHost(peer);
    qCInfo(log_ulvo_nfs).nospace() << "New File transfer host registered: " << host->getUuid() << " ("
                                   << host->getAppId() << ")";
    emit hostsChanged();
    peer->startReceiving();
}

void ulvoNfs::onHostRemoved(ulvo::refptr<ulvoNetworkExchange::Host> host)
{
    if (!host)
        return;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        ulvo::refptr<ulvoNfsHost> peer;
        for (int i = 0; i < m_hosts.size(); ++i)
            if (m_hosts.at(i)->compareHost(host)) {
                peer = m_hosts.at(i);
                m_hosts.remove(i);
                break;
            }
        if (peer) {
            peer->setIsUnavailable();
            disconnect(peer.get(), nullptr, this, nullptr);
            qCInfo(log_ulvo_nfs) << "File transfer host un-registered:" << host->getUuid() << host->getAppId();
            if (m_rootDirectory)
                m_rootDirectory->removeHost(peer);
        } else {
            qCWarning(log_ulvo_nfs).nospace() << "Host removed that wasn't registered! (" << host->getUuid() << ")";
        }
        removeRemotesByUrlLocked(ulvoNfsHost::rootUrlOf(host->getUuid()).toString());
    }
    emit hostsChanged();
}

void ulvoNfs::setHostName(const QString& name)
{
    {
        const std::lock_guard<std::mutex> lock(m_hostNameMutex);
        if (name.isEmpty() || name == m_hostName)
            return;
        m_hostName = name;
    }
    writeHostInfoMessageToKnownHosts();
}

QString ulvoNfs::hostName() const
{
    const std::lock_guard<std::mutex> lock(m_hostNameMutex);
    return m_hostName;
}

void ulvoNfs::writeHostInfoMessageToKnownHosts()
{
    for (const ulvo::refptr<ulvoNfsHost>& peer : getHosts())
        writeHostInfoMessageToHost(peer);
}

void ulvoNfs::writeHostInfoMessageToHost(const ulvo::refptr<ulvoNfsHost>& host)
{
    if (!host)
        return;
    Message message;
    message.type = ulvoNfsMessages::eDeviceInfo;
    message.objectId = 0;
    message.deviceName = hostName();
    host->writeMessageNonBlocking(message);
}

// --- messages -----------------------------------------------------------------

void ulvoNfs::onMessageReceived(ulvoNfsHost* host, const Message& message)
{
    const qint32 type = message.type;
    if (type >= 2001 && type <= 2999) {
        if (m_rootDirectory && m_rootDirectory->processRequest(message, host))
            QMetaObject::invokeMethod(this, "doProcessing", Qt::QueuedConnection);
        return;
    }
    if (type < 1 || type > 999)
        return;
    bool delivered = false;
    bool gone = false;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        const auto entry = m_objectsById.find(message.objectId);
        if (entry == m_objectsById.end()) {
            if (type == ulvoNfsMessages::eDirectoryInfo)
                qCWarning(log_ulvo_nfs) << "Received directory info for unknown object" << message.objectId;
            else if (type == ulvoNfsMessages::eFileInfo)
                qCWarning(log_ulvo_nfs) << "Received file info for unknown object" << message.objectId;
            else if (type == ulvoNfsMessages::eDirectoryContents)
                qCWarning(log_ulvo_nfs) << "Received directory content" << message.entries.size()
                                        << "entries for unknown object" << message.objectId;
        } else if (const ulvo::refptr<ulvoNfsObject> object = entry->lock()) {
            if (!object->isAnsweredBy(host)) {
                // Another peer answering with this service's ids changes nothing.
                qCWarning(log_ulvo_nfs) << "Dropped an answer for object" << message.objectId
                                        << "from another peer than its own";
            } else if (object->isUnavailable()) {
                qCDebug(log_ulvo_nfs) << "Received message for unavailable object?!";
                m_objectsById.erase(entry);
            } else {
                if (type == ulvoNfsMessages::eDirectoryContents)
                    qCDebug(log_ulvo_nfs_detailed)
                        << "void ulvoNfs::onMessageReceived(ulvoNfsHost*, const ulvoNfsMessages::Message&)"
                        << "received directory content message for AVAILABLE object id:" << message.objectId;
                object->messageReceived(message);
                delivered = true;
            }
        } else {
            if (type == ulvoNfsMessages::eDirectoryInfo)
                qCWarning(log_ulvo_nfs_detailed)
                    << "Received directory info for NO LONGER AVAILABLE object id" << message.objectId;
            else if (type == ulvoNfsMessages::eDirectoryContents)
                qCDebug(log_ulvo_nfs_detailed)
                    << "void ulvoNfs::onMessageReceived(ulvoNfsHost*, const ulvoNfsMessages::Message&)"
                    << "received directory content message for NO LONGER AVAILABLE object id:" << message.objectId;
            m_objectsById.erase(entry);
            gone = true;
        }
    }
    if ((delivered || gone) && type == ulvoNfsMessages::eObjectUnavailable)
        handleObjectUnavailable(message.objectId);
    if (!delivered)
        emit unclaimedMessage(host, message);
}

void ulvoNfs::handleObjectUnavailable(unsigned objectId)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (const ulvo::refptr<ulvoNfsObject> object = m_objectsById.value(objectId).lock())
        object->setIsUnavailable();
    m_objectsById.remove(objectId);
    const auto sweep = [&](auto& map) {
        for (auto it = map.begin(); it != map.end();) {
            const auto object = it->lock();
            if (!object) {
                it = map.erase(it);
            } else if (object->id() == objectId) {
                object->setIsUnavailable();
                m_infosByUrl.remove(object->url().toString());
                it = map.erase(it);
            } else {
                ++it;
            }
        }
    };
    sweep(m_directoriesByUrl);
    sweep(m_filesByUrl);
}

void ulvoNfs::removeRemotesByURL(const QString& prefix)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    removeRemotesByUrlLocked(prefix);
}

void ulvoNfs::removeRemotesByUrlLocked(const QString& prefix)
{
    const auto sweep = [&](auto& map) {
        for (auto it = map.begin(); it != map.end();) {
            if (!isUnder(it.key(), prefix)) {
                ++it;
                continue;
            }
            if (const auto object = it->lock()) {
                object->setIsUnavailable();
                m_objectsById.remove(object->id());
            }
            it = map.erase(it);
        }
    };
    sweep(m_directoriesByUrl);
    sweep(m_filesByUrl);
    sweep(m_infosByUrl);
    for (auto it = m_recentInfos.begin(); it != m_recentInfos.end();) {
        if (isUnder((*it)->url().toString(), prefix))
            it = m_recentInfos.erase(it);
        else
            ++it;
    }
}

void ulvoNfs::clearReleasedObjects()
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    for (auto it = m_objectsById.begin(); it != m_objectsById.end();) {
        if (it->expired())
            it = m_objectsById.erase(it);
        else
            ++it;
    }
    for (auto it = m_directoriesByUrl.begin(); it != m_directoriesByUrl.end();) {
        if (it->expired())
            it = m_directoriesByUrl.erase(it);
        else
            ++it;
    }
    for (auto it = m_filesByUrl.begin(); it != m_filesByUrl.end();) {
        if (it->expired())
            it = m_filesByUrl.erase(it);
        else
            ++it;
    }
}

bool ulvoNfs::isReceiving() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    for (const ulvo::weakptr<ulvoNfsObject>& weak : m_objectsById)
        if (const ulvo::refptr<ulvoNfsObject> object = weak.lock(); object && object->isReceiving())
            return true;
    return false;
}

bool ulvoNfs::isTransmitting() const
{
    std::unique_lock<std::mutex> lock(m_mutex, std::try_to_lock);
    if (!lock.owns_lock())
        return false;
    if (m_processingPending.load())
        return true;
    for (const ulvo::weakptr<ulvoNfsObject>& weak : m_objectsById)
        if (const ulvo::refptr<ulvoNfsObject> object = weak.lock(); object && object->isTransmitting())
            return true;
    return false;
}

void ulvoNfs::fileChangedRemotely(const QString& path)
{
    emit fileChanged(path);
}

void ulvoNfs::dataWrittenToFile(const QString& path, const ulvoSparseBitArray& pages)
{
    if (!m_rootDirectory)
        return;
    m_rootDirectory->dataWrittenToFile(path, pages);
    QMetaObject::invokeMethod(this, "doProcessing", Qt::QueuedConnection);
}

std::string ulvoNfs::getPageCacheStatistics() const
{
    return m_pageCache ? m_pageCache->getStatistics() : std::string();
}

void ulvoNfs::setWaitPace(const ulvoNfsWaitPace& pace)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_pace = pace;
}

// --- processing ---------------------------------------------------------------

void ulvoNfs::triggerProcessing()
{
    QMetaObject::invokeMethod(this, "doProcessing", Qt::QueuedConnection);
}

void ulvoNfs::doProcessing()
{
    if (m_processingBusy || !m_rootDirectory)
        return;
    m_processingBusy = true;
    // Queued messages and socket reads first.
    const QPointer<ulvoNfs> self(this);
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance(thread()))
        dispatcher->processEvents(QEventLoop::AllEvents);
    if (!self)
        return;
    bool directories = false;
    bool files = false;
    m_rootDirectory->processDirectories(directories);
    m_rootDirectory->processFiles(files);
    const bool more = directories || files;
    m_processingPending.exchange(more ? 1u : 0u);
    if (more)
        QMetaObject::invokeMethod(this, "doProcessing", Qt::QueuedConnection);
    m_processingBusy = false;
}

void ulvoNfs::process(bool& more)
{
    if (!m_rootDirectory)
        return;
    bool directories = false;
    bool files = false;
    m_rootDirectory->processDirectories(directories);
    m_rootDirectory->processFiles(files);
    more = more || directories || files;
    m_processingPending.exchange(more ? 1u : 0u);
}

void ulvoNfs::onUnmountDirectoryFinished(const QUrl& url)
{
    // A peer of this instance names local folders only through shares: no
    // remote object lies under a local URL, but the sweep keeps the maps
    // consistent should one be handed a local root.
    removeRemotesByURL(url.toString());
}

// --- mounts -------------------------------------------------------------------

void ulvoNfs::offer(const QUrl& url, const QString& name, std::int64_t sizeLimit)
{
    const QString key = keyOf(url);
    bool found = false;
    for (ulvoNfsOffer& known : m_offers)
        if (keyOf(known.url) == key) {
            known = { url, name, sizeLimit };
            found = true;
        }
    if (!found)
        m_offers.append({ url, name, sizeLimit });
    if (m_rootDirectory)
        QMetaObject::invokeMethod(m_rootDirectory.get(), "mountDirectory", Qt::QueuedConnection, Q_ARG(QUrl, url),
            Q_ARG(QString, name), Q_ARG(int64_t, sizeLimit));
}

void ulvoNfs::withdraw(const QUrl& url)
{
    const QString key = keyOf(url);
    for (int i = m_offers.size() - 1; i >= 0; --i)
        if (keyOf(m_offers[i].url) == key) {
            if (m_rootDirectory)
                QMetaObject::invokeMethod(
                    m_rootDirectory.get(), "unmountDirectory", Qt::QueuedConnection, Q_ARG(QUrl, m_offers[i].url));
            m_offers.remove(i);
        }
}

void ulvoNfs::mountDirectory(const QUrl& url, const QString& name, std::int64_t sizeLimit)
{
    if (!url.isLocalFile())
        return;
    const QString key = keyOf(url);
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (const auto blocked = m_blocked.find(key); blocked != m_blocked.end()) {
        blocked.value() = true;
        return;
    }
    offer(url, name, sizeLimit);
}

void ulvoNfs::unmountDirectory(const QUrl& url)
{
    if (!url.isLocalFile())
        return;
    const QString key = keyOf(url);
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (const auto blocked = m_blocked.find(key); blocked != m_blocked.end())
        blocked.value() = false;
    withdraw(url);
}

void ulvoNfs::blockMountingOfDirectory(const QUrl& url)
{
    if (!url.isLocalFile())
        return;
    const QString key = keyOf(url);
    const std::lock_guard<std::mutex> lock(m_mutex);
    // A folder offered now is withdrawn and offered again once allowed.
    bool wasOffered = false;
    for (const ulvoNfsOffer& known : std::as_const(m_offers))
        wasOffered = wasOffered || keyOf(known.url) == key;
    withdraw(url);
    bool& mountAsked = m_blocked[key];
    mountAsked = mountAsked || wasOffered;
}

void ulvoNfs::allowMountingOfDirectory(const QUrl& url, const QString& name, std::int64_t sizeLimit)
{
    if (!url.isLocalFile())
        return;
    bool mountAsked = false;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        mountAsked = m_blocked.take(keyOf(url));
    }
    if (mountAsked)
        mountDirectory(url, name, sizeLimit);
}

bool ulvoNfs::isMountingBlocked(const QUrl& url) const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_blocked.contains(keyOf(url));
}

bool ulvoNfs::isDirectoryMounted(const QUrl& url) const
{
    if (m_rootDirectory)
        return m_rootDirectory->isDirectoryMounted(url);
    const std::lock_guard<std::mutex> lock(m_mutex);
    for (const ulvoNfsOffer& known : m_offers)
        if (keyOf(known.url) == keyOf(url))
            return true;
    return false;
}

QVector<ulvoNfsOffer> ulvoNfs::offeredDirectories() const
{
    // A copy of its own, as getHosts() gives.
    const std::lock_guard<std::mutex> lock(m_mutex);
    return QVector<ulvoNfsOffer>(m_offers.cbegin(), m_offers.cend());
}
