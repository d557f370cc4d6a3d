#include "network/nfs/ulvonfsobject.h"

#include "network/nfs/nfslogging.h"
#include "network/nfs/ulvonfs.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <chrono>

using ulvoNfsMessages::Message;

namespace
{

// The names of a listing that may become path segments, at most `limit`.
QStringList validNames(const QStringList& names, int limit)
{
    QStringList valid;
    for (const QString& name : names) {
        if (valid.size() >= limit)
            break;
        if (ulvoNfs::isValidEntryName(name))
            valid.append(name);
    }
    return valid;
}

bool hasElapsed(const QElapsedTimer& timer, std::chrono::milliseconds span)
{
    return !timer.isValid() || timer.elapsed() >= span.count();
}

// When a wait asks its peer again: a period apart from the wait's start. A
// wake that came late neither pushes the later asks back nor makes up the
// ones it slept through, so a busy machine keeps the pace without bunching.
class AskPace
{
public:
    using Clock = std::chrono::steady_clock;

    explicit AskPace(Clock::duration period)
        : m_period(std::max(period, Clock::duration(1)))
        , m_next(Clock::now() + m_period)
    {
    }
    Clock::time_point next() const { return m_next; }
    // The next ask's time has come: the one after it.
    void asked()
    {
        const Clock::time_point now = Clock::now();
        m_next += m_period;
        if (m_next <= now)
            m_next += m_period * ((now - m_next) / m_period + 1);
    }

private:
    const Clock::duration m_period;
    Clock::time_point m_next;
};

} // namespace

// --- ulvoNfsObject ------------------------------------------------------------

ulvoNfsObject::ulvoNfsObject(const ulvo::refptr<ulvoNfsHost>& peer, unsigned id)
    : m_id(id)
    , m_hasPeer(peer)
    , m_peerIdentity(peer.get())
    , m_peer(peer)
{
}

ulvoNfsObject::~ulvoNfsObject() = default;

ulvo::refptr<ulvoNfsHost> ulvoNfsObject::host() const
{
    const std::lock_guard<std::mutex> lock(m_peerMutex);
    return m_peer.lock();
}

bool ulvoNfsObject::isAnsweredBy(const ulvoNfsHost* peer) const
{
    return peer && peer == m_peerIdentity;
}

bool ulvoNfsObject::isUnavailable() const
{
    if (m_unavailable.load())
        return true;
    if (!m_hasPeer)
        return false;
    const ulvo::refptr<ulvoNfsHost> peer = host();
    return !peer || peer->isUnavailable();
}

void ulvoNfsObject::messageReceived(const Message& message)
{
    (void)message;
}

void ulvoNfsObject::setIsUnavailable()
{
    {
        const std::lock_guard<std::mutex> lock(m_peerMutex);
        m_peer.reset();
    }
    m_unavailable.store(true);
}

ulvoNfsObject::WaitBound ulvoNfsObject::waitBound(qint64 ms) const
{
    WaitBound bound;
    QThread* const current = QThread::currentThread();
    if (m_peerIdentity && m_peerIdentity->thread() == current) {
        // The answers arrive on this thread: waiting here would hold them up.
        bound.mayWait = false;
        return bound;
    }
    const QCoreApplication* application = QCoreApplication::instance();
    if (application && application->thread() == current) {
        bound.bounded = true;
        bound.deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max<qint64>(ms, 0));
    }
    return bound;
}

// --- ulvoNfsInfo --------------------------------------------------------------

ulvoNfsInfo::ulvoNfsInfo(const ulvo::refptr<ulvoNfsHost>& peer, const QUrl& url, unsigned id, ulvoNfsWaitPace pace)
    : ulvoNfsObject(peer, id)
    , m_url(url)
    , m_asksPeer(true)
    , m_pace(pace)
{
}

ulvoNfsInfo::ulvoNfsInfo(const QUrl& url)
    : ulvoNfsObject(nullptr, 0)
    , m_url(url)
    , m_asksPeer(false)
{
}

void ulvoNfsInfo::answer(bool exists, bool writable)
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (m_hasAnswer)
            return;
        m_hasAnswer = true;
        ++m_answers;
        m_info.type = ulvoNfsMessages::eInfo;
        m_info.exists = exists;
        m_writable = writable;
        m_lastAnswer.start();
    }
    m_answered.notify_all();
}

bool ulvoNfsInfo::waitForInfo(int ms)
{
    if (!m_asksPeer) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_answered.wait_for(lock, std::chrono::milliseconds(std::max(ms, 0)), [this] { return m_hasAnswer; });
    }
    if (isUnavailable())
        return false;
    const WaitBound bound = waitBound(ms);
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_hasAnswer && !hasElapsed(m_lastAnswer, m_pace.infoFresh))
        return true;
    // A request of the last second is still under way: its answer serves.
    const bool joining = !hasElapsed(m_lastRequest, m_pace.infoFresh)
        && (!m_lastAnswer.isValid() || m_lastAnswer.elapsed() > m_lastRequest.elapsed());
    const std::uint64_t answersBefore = m_answers;
    // Asked again every second step.
    AskPace pace(2 * m_pace.infoStep);
    for (bool ask = !joining;; ask = true) {
        if (ask) {
            m_lastRequest.start();
            sendInfoRequest();
        }
        if (isUnavailable() || !bound.mayWait)
            break;
        auto wake = pace.next();
        if (bound.bounded)
            wake = std::min(wake, bound.deadline);
        if (m_answered.wait_until(lock, wake, [&] { return m_answers != answersBefore || isUnavailable(); }))
            break;
        if (bound.passed())
            break;
        pace.asked();
    }
    return m_hasAnswer && !isUnavailable();
}

void ulvoNfsInfo::sendInfoRequest()
{
    if (isUnavailable())
        return;
    const ulvo::refptr<ulvoNfsHost> peer = host();
    if (!peer) {
        setIsUnavailable();
        return;
    }
    Message request;
    request.type = ulvoNfsMessages::eInfoRequest;
    request.objectId = id();
    request.infoPath = m_url.path(QUrl::FullyDecoded);
    peer->writeMessageNonBlocking(request);
}

Message ulvoNfsInfo::info() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_info;
}

bool ulvoNfsInfo::exists() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_info.exists;
}

bool ulvoNfsInfo::isWritable() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_asksPeer ? m_info.exists && (m_info.flags & ulvoNfsRemoteDirectory::kWriteUser) != 0 : m_writable;
}

bool ulvoNfsInfo::isDir() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_info.isDir;
}

qint64 ulvoNfsInfo::size() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_info.size;
}

qint32 ulvoNfsInfo::flags() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_info.flags;
}

void ulvoNfsInfo::messageReceived(const Message& message)
{
    if (message.type != ulvoNfsMessages::eInfo)
        return;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_info = message;
        m_hasAnswer = true;
        ++m_answers;
        m_lastAnswer.start();
    }
    m_answered.notify_all();
}

void ulvoNfsInfo::setIsUnavailable()
{
    ulvoNfsObject::setIsUnavailable();
    {
        // Taken so that a waiter between its test and its wait is not missed.
        const std::lock_guard<std::mutex> lock(m_mutex);
    }
    m_answered.notify_all();
}

// --- ulvoNfsDirectory ---------------------------------------------------------

ulvoNfsDirectory::ulvoNfsDirectory(const QUrl& url, std::int64_t fileSizeLimit, bool writable)
    : ulvoNfsObject(nullptr, 0)
    , m_url(url)
    , m_fileSizeLimit(fileSizeLimit)
    , m_writable(writable)
{
}

ulvoNfsDirectory::ulvoNfsDirectory(const ulvo::refptr<ulvoNfsHost>& peer, const QUrl& url, unsigned id)
    : ulvoNfsObject(peer, id)
    , m_url(url)
{
}

void ulvoNfsDirectory::setEntries(const QStringList& folders, const QStringList& files)
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_folders = validNames(folders, kMaximumEntries);
        m_files = validNames(files, kMaximumEntries);
        m_hasEntries = true;
    }
    m_listed.notify_all();
    emit changed();
    emit finished();
}

bool ulvoNfsDirectory::waitForData(qint64 ms)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_listed.wait_for(lock, std::chrono::milliseconds(std::max<qint64>(ms, 0)), [this] { return m_hasEntries; });
}

QStringList ulvoNfsDirectory::entryList(QDir::Filters filters, bool& ok) const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    ok = m_hasEntries;
    QStringList names;
    if (filters & (QDir::Dirs | QDir::AllDirs))
        names += m_folders;
    if (filters & QDir::Files)
        names += m_files;
    return names;
}

void ulvoNfsDirectory::setIsUnavailable()
{
    ulvoNfsObject::setIsUnavailable();
    emit unavailable(ulvo::refptr<ulvoNfsDirectory>(this));
    emit changed();
}

// --- ulvoNfsRemoteDirectory ---------------------------------------------------

ulvoNfsRemoteDirectory::ulvoNfsRemoteDirectory(
    const ulvo::refptr<ulvoNfsHost>& peer, const QUrl& url, unsigned id, ulvoNfsWaitPace pace)
    : ulvoNfsDirectory(peer, url, id)
    , m_pace(pace)
{
}

ulvoNfsRemoteDirectory::~ulvoNfsRemoteDirectory()
{
    const ulvo::refptr<ulvoNfsHost> peer = host();
    if (peer && peer->isConnected()) {
        Message release;
        release.type = ulvoNfsMessages::eDirectoryRelease;
        release.objectId = id();
        peer->writeMessageNonBlocking(release);
    }
}

void ulvoNfsRemoteDirectory::sendRequest(bool force)
{
    if (m_requested.exchange(true) && !force)
        return;
    const ulvo::refptr<ulvoNfsHost> peer = host();
    if (!peer) {
        qCWarning(log_ulvo_nfs_directory_remote)
            << "void ulvoNfsRemoteDirectory::sendRequest(bool)"
            << "failed to send request for directory because it has no host" << url().path(QUrl::FullyDecoded);
        return;
    }
    Message request;
    request.type = ulvoNfsMessages::eDirectoryRequest;
    request.objectId = id();
    request.directoryPath = url().path(QUrl::FullyDecoded);
    if (!peer->writeMessageNonBlocking(request))
        qCWarning(log_ulvo_nfs_directory_remote)
            << "void ulvoNfsRemoteDirectory::sendRequest(bool)"
            << "failed to send request for directory because its host has no service" << url().path(QUrl::FullyDecoded);
}

bool ulvoNfsRemoteDirectory::waitForData(qint64 ms)
{
    if (isUnavailable()) {
        qCWarning(log_ulvo_nfs_directory_remote) << "virtual bool ulvoNfsRemoteDirectory::waitForData(int64_t)"
                                                 << "Trying to wait for data of unavailable object"
                                                 << url().path(QUrl::FullyDecoded) << "object id:" << id();
        return false;
    }
    const WaitBound bound = waitBound(ms);
    std::unique_lock<std::mutex> lock(m_listingMutex);
    if (m_complete)
        return true;
    AskPace pace(m_pace.listingStep);
    for (int attempt = 1; bound.mayWait; ++attempt) {
        const bool force = attempt % 3 == 0;
        sendRequest(force);
        if (force)
            qCritical() << "Retrying often:" << url() << "| exist state" << int(existState());
        auto wake = pace.next();
        if (bound.bounded)
            wake = std::min(wake, bound.deadline);
        const bool woken = m_listingCondition.wait_until(lock, wake, [&] { return m_complete || isUnavailable(); });
        if (woken || isUnavailable() || bound.passed() || existState() == Missing)
            break;
        pace.asked();
    }
    return !isUnavailable() && m_complete;
}

QStringList ulvoNfsRemoteDirectory::entryList(QDir::Filters filters, bool& ok) const
{
    const std::lock_guard<std::mutex> lock(m_listingMutex);
    QStringList result;
    if ((filters & (QDir::Dirs | QDir::AllDirs)) && !m_directories.isEmpty())
        result = m_directories;
    if ((filters & QDir::Files) && !m_files.isEmpty())
        result += m_files;
    ok = m_complete;
    return result;
}

void ulvoNfsRemoteDirectory::appendNames(QStringList& into, const QStringList& names)
{
    for (const QString& name : names) {
        if (m_directories.size() + m_files.size() >= kMaximumListing) {
            if (!m_warnedTooLong)
                qCWarning(log_ulvo_nfs_directory_remote)
                    << "Listing of" << url().path(QUrl::FullyDecoded) << "cut at" << kMaximumListing << "entries";
            m_warnedTooLong = true;
            return;
        }
        // A name is one segment of a path: anything else from a peer is left out.
        if (!ulvoNfs::isValidEntryName(name)) {
            if (!m_warnedBadName)
                qCWarning(log_ulvo_nfs_directory_remote)
                    << "Left out a name that is no path segment from the listing of" << url().path(QUrl::FullyDecoded);
            m_warnedBadName = true;
            continue;
        }
        into.append(name);
    }
}

void ulvoNfsRemoteDirectory::messageReceived(const Message& message)
{
    switch (message.type) {
    case ulvoNfsMessages::eDirectoryInfo: {
        m_existState.store(message.directoryExists ? Exists : Missing);
        m_accessFlags.store(std::uint32_t(message.flags));
        m_sizeLimit.store(message.fileSizeLimit);
        qCDebug(log_ulvo_nfs_directory_remote)
            << "directory info. exists:" << message.directoryExists << ", accessFlags" << message.flags;
        if (!message.directoryExists) {
            {
                const std::lock_guard<std::mutex> lock(m_listingMutex);
                m_directories.clear();
                m_files.clear();
                m_complete = true;
            }
            m_listingCondition.notify_all();
        }
        return;
    }
    case ulvoNfsMessages::eDirectoryContents: {
        bool complete = false;
        {
            const std::lock_guard<std::mutex> lock(m_listingMutex);
            if (message.isFirst) {
                m_directories.clear();
                m_files.clear();
            }
            appendNames(message.containsDirectories ? m_directories : m_files, message.entries);
            m_complete = message.isLast;
            complete = m_complete;
            qCDebug(log_ulvo_nfs_directory_remote)
                << "received directory content for" << url().path(QUrl::FullyDecoded) << "(" << m_directories.size()
                << " -> " << m_files.size() << ") last:" << message.isLast << "id:" << id();
        }
        if (complete)
            m_listingCondition.notify_all();
        emit changed();
        if (message.isLast)
            emit finished();
        return;
    }
    case ulvoNfsMessages::eObjectUnavailable:
        qCDebug(log_ulvo_nfs_directory_remote) << "directory:" << url().path(QUrl::FullyDecoded) << "unavailable";
        setIsUnavailable();
        return;
    default:
        return;
    }
}

void ulvoNfsRemoteDirectory::setIsUnavailable()
{
    {
        const std::lock_guard<std::mutex> lock(m_listingMutex);
        m_directories.clear();
        m_files.clear();
        m_complete = true;
    }
    m_existState.store(Missing);
    m_accessFlags.store(0);
    ulvoNfsDirectory::setIsUnavailable();
    m_listingCondition.notify_all();
}

// --- ulvoNfsHostDirectory -----------------------------------------------------

ulvoNfsHostDirectory::ulvoNfsHostDirectory(ulvoNfs& service)
    : ulvoNfsDirectory(QUrl(QString::fromLatin1(ulvoNfs::kUrlPrefix)), kNoFileSizeLimit)
    , m_service(service)
{
    connect(&m_service, &ulvoNfs::hostsChanged, this, &ulvoNfsHostDirectory::onHostsChanged);
}

QStringList ulvoNfsHostDirectory::entryList(QDir::Filters filters, bool& ok) const
{
    (void)filters;
    ok = true;
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_hostIds;
}

void ulvoNfsHostDirectory::onHostsChanged()
{
    QStringList ids;
    for (const ulvo::refptr<ulvoNfsHost>& peer : m_service.getHosts()) {
        const QUuid uuid = peer->uuid();
        if (!uuid.isNull())
            ids.append(uuid.toString(QUuid::WithoutBraces));
    }
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_hostIds = ids;
    }
    emit changed();
    emit finished();
}

void ulvoNfsHostDirectory::setIsUnavailable()
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_hostIds.clear();
    }
    disconnect(&m_service, nullptr, this, nullptr);
    ulvoNfsDirectory::setIsUnavailable();
    emit finished();
}
