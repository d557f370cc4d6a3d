#include "network/nfs/ulvonfslocalfile.h"

#include "network/nfs/ulvonfsnotifyingfile.h"

#include "network/nfs/nfslogging.h"
#include "network/nfs/ulvonfs.h"

#include "ulvo/databaselockranges.h"
#include "ulvo/ownthreaddeleter.h"

#include <QFileInfo>
#include <QMetaObject>

#include <algorithm>

#include <sys/resource.h>
#include <sys/statvfs.h>

using ulvoNfsMessages::Message;

namespace
{

constexpr std::int64_t kPage = ulvoNfsLocalFileRemote::kPageSize;

Message messageFor(ulvoNfsMessages::MessageType type, unsigned id)
{
    Message message;
    message.type = type;
    message.objectId = id;
    return message;
}

// The pages from the smaller to the larger of two sizes (the page at the
// smaller end included).
ulvoSparseBitArray pagesBetween(std::int64_t a, std::int64_t b)
{
    ulvoSparseBitArray pages;
    const std::int64_t low = std::max<std::int64_t>(0, std::min(a, b));
    const std::int64_t high = std::max<std::int64_t>(0, std::max(a, b));
    if (low != high)
        pages.addRange(std::uint64_t(low / kPage), std::uint64_t((high - 1) / kPage));
    return pages;
}

// The largest size this process may give a file: above the process's own
// file size limit a write would end it (SIGXFSZ).
std::int64_t processFileSizeLimit()
{
    rlimit limit {};
    if (getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return ulvoNfsLocalFileRemote::kServedFileSizeCap;
    return std::int64_t(std::min<rlim_t>(limit.rlim_cur, rlim_t(ulvoNfsLocalFileRemote::kServedFileSizeCap)));
}

// The bytes free for this process on the volume of `path`; 0 when it cannot be told.
std::int64_t freeBytesAt(const std::string& path)
{
    struct statvfs volume {
    };
    if (path.empty() || statvfs(path.c_str(), &volume) != 0)
        return 0;
    const unsigned long long bytes = static_cast<unsigned long long>(volume.f_bavail) * volume.f_frsize;
    return bytes > static_cast<unsigned long long>(INT64_MAX) ? INT64_MAX : std::int64_t(bytes);
}

} // namespace

// --- ulvoNfsLocalFileRemote ---------------------------------------------------

ulvoNfsLocalFileRemote::ulvoNfsLocalFileRemote(const ulvo::refptr<ulvoNfsHost>& peer, unsigned objectId,
    const ulvo::refptr<ulvoFile>& file, std::int64_t fileSizeLimit)
    : m_host(peer)
    , m_objectId(objectId)
    , m_file(file)
    , m_fileSizeLimit(std::min({ fileSizeLimit, kServedFileSizeCap, processFileSizeLimit() }))
{
    const bool opened = m_file
        && (m_file->open(ulvoFile::in | ulvoFile::out | ulvoFile::binary)
            || m_file->open(ulvoFile::in | ulvoFile::binary));
    if (!opened)
        qCWarning(log_ulvo_nfs) << "failed to open file:"
                                << (m_file ? QString::fromStdString(m_file->fileName()) : QString());
    if (peer)
        connect(peer.get(), &ulvoNfsHost::bytesWritten, this, &ulvoNfsLocalFileRemote::doProcess);
    QMetaObject::invokeMethod(this, "doProcess", Qt::QueuedConnection);
}

ulvoNfsLocalFileRemote::~ulvoNfsLocalFileRemote()
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (m_file) {
        (void)m_file->lock(ulvoFileLock::Level::NONE);
        m_file->close();
    }
}

bool ulvoNfsLocalFileRemote::isOpen() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_file && m_file->canRead();
}

bool ulvoNfsLocalFileRemote::doProcess()
{
    {
        std::unique_lock<std::mutex> lock(m_mutex, std::try_to_lock);
        if (!lock.owns_lock())
            return false;
    }
    if (m_infoPending) {
        if (!sendInfo())
            return false;
        m_infoPending = false;
        return true;
    }
    return sendData();
}

bool ulvoNfsLocalFileRemote::sendInfo()
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    Message info = messageFor(ulvoNfsMessages::eFileInfo, m_objectId);
    if (m_file && m_file->canRead()) {
        info.fileSize = m_file->length();
        info.fileFlags = 1;
    }
    const ulvo::refptr<ulvoNfsHost> peer = m_host.lock();
    return peer && peer->writeMessageNonBlocking(info);
}

bool ulvoNfsLocalFileRemote::sendData()
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    std::uint64_t page = 0;
    if (!m_file || !m_pagesToSend.takeFirst(page))
        return false;
    const std::int64_t offset = std::int64_t(page) * kPage;
    const std::int64_t count = std::min<std::int64_t>(m_file->length() - offset, kPage);
    if (count < 0)
        return false; // beyond the end: dropped
    const ulvoFileLock::Level before = m_file->getLockLevel();
    if (before < ulvoFileLock::Level::SHARED
        && m_file->lock(ulvoFileLock::Level::SHARED) != ulvoFileLock::LockResult::SUCCESS)
        return false; // held exclusively elsewhere: the peer asks again
    Message data = messageFor(ulvoNfsMessages::eFileData, m_objectId);
    data.dataOffset = offset;
    data.data = QByteArray(int(count), Qt::Uninitialized);
    const std::int64_t read = count > 0 ? m_file->readAt(data.data.data(), count, offset) : 0;
    if (before < ulvoFileLock::Level::SHARED)
        (void)m_file->lock(before);
    if (read < 0)
        return false;
    data.data.truncate(int(read));
    const ulvo::refptr<ulvoNfsHost> peer = m_host.lock();
    if (peer && peer->writeMessage(data)) {
        m_transmittedPages.add(page);
        return true;
    }
    m_pagesToSend.add(page);
    return false;
}

bool ulvoNfsLocalFileRemote::processDataRequest(const ulvoSparseBitArray& requested)
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        const std::int64_t length = m_file ? m_file->length() : 0;
        // The page that starts at the end is answered empty; later ones are not served.
        const std::uint64_t lastPage = std::uint64_t(std::max<std::int64_t>(length, 0) / kPage);
        for (const PendingWrite& write : m_pendingWrites)
            if (requested.contains(std::uint64_t(write.offset / kPage)))
                qCritical() << "Data request during write!";
        requested.forEachRange([&](const ulvoSparseBitArray::Range& range) {
            if (range.first >= ulvoNfsMessages::kPageLimit || range.first > lastPage)
                return;
            m_pagesToSend.addRange(range.first, std::min(range.second, lastPage));
        });
    }
    QMetaObject::invokeMethod(this, "doProcess", Qt::QueuedConnection);
    return true;
}

void ulvoNfsLocalFileRemote::refuseWrites(qint64 offset, qint64 size)
{
    m_refused = true;
    if (offset >= 0 && size >= 0 && std::uint64_t(offset / kPage) < ulvoNfsMessages::kPageLimit)
        m_refusedPages.add(std::uint64_t(offset / kPage));
}

bool ulvoNfsLocalFileRemote::processWriteRequest(qint64 offset, const QByteArray& data)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (offset < 0 || offset % kPage != 0) {
        qCWarning(log_ulvo_nfs) << "Write request data offset was not aligned to block boundary";
        refuseWrites(offset, data.size());
        return false;
    }
    if (data.size() > kPage || offset > m_fileSizeLimit - data.size()) {
        qCWarning(log_ulvo_nfs) << "Refused a write of" << data.size() << "bytes at" << offset;
        refuseWrites(offset, data.size());
        return false;
    }
    if (m_queuedBytes + data.size() > kMaxQueuedWriteBytes) {
        if (!m_overflowed)
            qCWarning(log_ulvo_nfs) << "Too many writes queued before a sync; the sync will fail";
        m_overflowed = true;
        refuseWrites(offset, data.size());
        return false;
    }
    m_queuedBytes += data.size();
    m_pendingWrites.push_back({ offset, data });
    return false;
}

bool ulvoNfsLocalFileRemote::queuedWritesFit() const
{
    const std::int64_t length = m_file->length();
    std::int64_t end = length;
    for (const PendingWrite& write : m_pendingWrites)
        end = std::max<std::int64_t>(end, write.offset + write.data.size());
    if (end > m_fileSizeLimit) {
        qCWarning(log_ulvo_nfs) << "Refused writes that would grow" << QString::fromStdString(m_file->fileName())
                                << "to" << end << "bytes, past the limit of" << m_fileSizeLimit;
        return false;
    }
    const std::int64_t growth = end - std::max<std::int64_t>(length, 0);
    if (growth > 0 && growth > freeBytesAt(m_file->fileName())) {
        qCWarning(log_ulvo_nfs) << "Refused writes that would grow" << QString::fromStdString(m_file->fileName())
                                << "by" << growth << "bytes, more than the volume has free";
        return false;
    }
    return true;
}

void ulvoNfsLocalFileRemote::dropRefusedWrites(ulvoSparseBitArray& refused)
{
    refused = m_refusedPages;
    for (const PendingWrite& write : m_pendingWrites)
        refused.add(std::uint64_t(write.offset / kPage));
    m_refusedPages.clear();
    m_pendingWrites.clear();
    m_queuedBytes = 0;
    m_overflowed = false;
    m_refused = false;
}

bool ulvoNfsLocalFileRemote::processSyncRequest(ulvoSparseBitArray& written)
{
    ulvoSparseBitArray refused;
    bool synced = false;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        written.clear();
        if (!m_file)
            return false;
        // A refused write refuses its whole sync: none of the queued writes
        // is applied, so the file stays as it was.
        if (m_refused || !queuedWritesFit()) {
            dropRefusedWrites(refused);
        } else {
            synced = applyQueuedWrites(written);
            // The disk failed part way: the sync is refused as a whole all
            // the same, and the writer hears every page of it as the file
            // has it now (the pages written before the failure changed).
            if (!synced)
                dropRefusedWrites(refused);
        }
    }
    if (!refused.isEmpty())
        tellRefused(refused);
    return synced;
}

bool ulvoNfsLocalFileRemote::applyQueuedWrites(ulvoSparseBitArray& written)
{
    const std::int64_t before = m_file->length();
    const auto failed = [&](const QString& what) {
        qCWarning(log_ulvo_nfs).noquote() << "Refused a sync of" << m_pendingWrites.size() << "writes to"
                                          << QString::fromStdString(m_file->fileName()) << "because" << what
                                          << "failed; the writer hears its pages as the file has them";
        // What the writes added goes again.
        if (before >= 0 && m_file->length() > before)
            (void)m_file->truncate(before);
        return false;
    };
    for (const PendingWrite& write : m_pendingWrites) {
        const std::int64_t done = m_file->writeAt(write.data.constData(), write.data.size(), write.offset);
        const std::uint64_t page = std::uint64_t(write.offset / kPage);
        if (done > 0)
            written.add(page); // changed, at least in part
        if (done < 0)
            return failed(QStringLiteral("writing at %1").arg(write.offset));
        if (done < write.data.size())
            return failed(QStringLiteral("writing all bytes at %1").arg(write.offset));
        m_transmittedPages.add(page);
    }
    if (m_file->sync() != 0)
        return failed(QStringLiteral("the file's sync"));
    m_pendingWrites.clear();
    m_queuedBytes = 0;
    return true;
}

void ulvoNfsLocalFileRemote::tellRefused(const ulvoSparseBitArray& pages)
{
    std::int64_t length = 0;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        pages.forEachRange(
            [&](const ulvoSparseBitArray::Range& range) { m_transmittedPages.removeRange(range.first, range.second); });
        length = m_file ? m_file->length() : 0;
    }
    // The writer's pages as the file has them, and its size: its copy goes
    // back to the file as it is.
    if (const ulvo::refptr<ulvoNfsHost> peer = m_host.lock())
        for (const Message& notice : ulvoNfsMessages::fileDataInvalidMessages(m_objectId, pages, length))
            (void)peer->writeMessage(notice);
}

void ulvoNfsLocalFileRemote::processLockRequest(qint32 level)
{
    ulvoFileLock::LockResult result = ulvoFileLock::LockResult::FAILED;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (m_file && level >= qint32(ulvoFileLock::Level::NONE) && level <= qint32(ulvoFileLock::Level::EXCLUSIVE))
            result = lockLocked(ulvoFileLock::Level(level));
    }
    Message answer = messageFor(ulvoNfsMessages::eFileLockResponse, m_objectId);
    answer.lockResult = result;
    answer.lockLevel = level;
    if (const ulvo::refptr<ulvoNfsHost> peer = m_host.lock())
        peer->writeMessageNonBlocking(answer);
}

ulvoFileLock::LockResult ulvoNfsLocalFileRemote::lockLocked(ulvoFileLock::Level level)
{
    using LockResult = ulvoFileLock::LockResult;
    const ulvoFileLock::Level before = m_file->getLockLevel();
    const auto rangesOf = [](ulvoFileLock::Level l) {
        return l == ulvoFileLock::Level::EXCLUSIVE ? int(ulvoDatabaseLockRanges::Exclusive) : int(l);
    };
    const int ranges = rangesOf(level);
    const int rangesBefore = m_rangeLevel;
    if (level < before) {
        // Down: the ranges first, so that they never say less than the level.
        if (ulvoDatabaseLockRanges::changeLevel(*m_file, m_rangeLevel, ranges) != LockResult::SUCCESS)
            return LockResult::FAILED;
        return m_file->lock(level);
    }
    const LockResult result = m_file->lock(level);
    if (result != LockResult::SUCCESS || level == before)
        return result;
    // Up: the level of this process, then the ranges other programs see (a
    // local database writer); refused there, the level goes back.
    const LockResult ranged = ulvoDatabaseLockRanges::changeLevel(*m_file, m_rangeLevel, ranges);
    if (ranged == LockResult::SUCCESS)
        return result;
    // Refused part way from None or Shared (the shared range taken, the
    // reserved byte busy): the ranges go back too, or a local writer stays
    // locked out. From Reserved up, a pending byte taken stays while the
    // writer retries, as a database's own lock keeps it.
    if (m_rangeLevel != rangesBefore && rangesBefore <= ulvoDatabaseLockRanges::Shared)
        (void)ulvoDatabaseLockRanges::changeLevel(*m_file, m_rangeLevel, rangesBefore);
    (void)m_file->lock(before);
    return ranged == LockResult::FAILED ? LockResult::FAILED : LockResult::BUSY;
}

bool ulvoNfsLocalFileRemote::processTruncateRequest(qint64 size, ulvoSparseBitArray& changed)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    changed.clear();
    if (!m_file || size < 0 || size > m_fileSizeLimit)
        return false;
    const std::int64_t before = m_file->length();
    if (size > before && size - std::max<std::int64_t>(before, 0) > freeBytesAt(m_file->fileName())) {
        qCWarning(log_ulvo_nfs) << "Refused to grow" << QString::fromStdString(m_file->fileName()) << "by"
                                << size - before << "bytes, more than the volume has free";
        return false;
    }
    if (!m_file->truncate(size))
        return false;
    changed = pagesBetween(before, m_file->length());
    return true;
}

void ulvoNfsLocalFileRemote::sendTruncateResponse(bool success)
{
    Message answer = messageFor(ulvoNfsMessages::eFileTruncateResponse, m_objectId);
    answer.truncateSuccess = success;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        answer.truncatedSize = m_file ? m_file->length() : 0;
    }
    if (const ulvo::refptr<ulvoNfsHost> peer = m_host.lock())
        (void)peer->writeMessage(answer);
}

bool ulvoNfsLocalFileRemote::processDeleteRequest()
{
    bool removed = false;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        removed = m_file && m_file->remove() == 0;
    }
    Message answer = messageFor(ulvoNfsMessages::eFileDeleteResponse, m_objectId);
    answer.deleteSuccess = removed;
    if (const ulvo::refptr<ulvoNfsHost> peer = m_host.lock())
        peer->writeMessageNonBlocking(answer);
    return removed;
}

void ulvoNfsLocalFileRemote::setWrittenData(const ulvoSparseBitArray& pages)
{
    std::int64_t length = 0;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        pages.forEachRange(
            [&](const ulvoSparseBitArray::Range& range) { m_transmittedPages.removeRange(range.first, range.second); });
        length = m_file ? m_file->length() : 0;
    }
    const ulvo::refptr<ulvoNfsHost> peer = m_host.lock();
    if (!peer)
        return;
    // Each notice fits one packet.
    for (const Message& notice : ulvoNfsMessages::fileDataInvalidMessages(m_objectId, pages, length))
        (void)peer->writeMessage(notice);
}

// --- ulvoNfsLocalFile ---------------------------------------------------------

ulvoNfsLocalFile::ulvoNfsLocalFile(const QUrl& url, std::shared_ptr<ulvoFileFactory> fileFactory,
    const ulvo::refptr<ulvoNfs>& nfs, std::int64_t fileSizeLimit)
    : m_url(url)
    , m_localPath(url.toLocalFile())
    , m_fileFactory(fileFactory)
    , m_nfs(nfs)
    , m_fileSizeLimit(fileSizeLimit)
{
}

ulvoNfsLocalFile::~ulvoNfsLocalFile()
{
    std::vector<std::shared_ptr<ulvoNfsLocalFileRemote>> remotes;
    {
        const std::lock_guard<std::mutex> lock(m_remotesMutex);
        remotes.swap(m_remotes);
    }
    for (const std::shared_ptr<ulvoNfsLocalFileRemote>& remote : remotes)
        if (const ulvo::refptr<ulvoNfsHost> peer = remote->host().lock())
            peer->writeMessageNonBlocking(messageFor(ulvoNfsMessages::eObjectUnavailable, remote->objectId()));
}

void ulvoNfsLocalFile::registerListeningHost(const ulvo::refptr<ulvoNfsHost>& host, unsigned id)
{
    if (!host)
        return;
    const std::lock_guard<std::mutex> lock(m_remotesMutex);
    for (const std::shared_ptr<ulvoNfsLocalFileRemote>& remote : m_remotes)
        if (remote->objectId() == id && remote->host().lock() == host)
            return; // a repetition
    const std::shared_ptr<ulvoFileFactory> factory = m_fileFactory.lock();
    if (!factory)
        return;
    ulvo::refptr<ulvoFile> file = factory->createFile(m_localPath.toStdString(), false);
    // This side tells the peers of its own changes (all but the writer's):
    // the file it writes through does not report them again.
    if (const auto* notifying = dynamic_cast<const ulvoStdFileWitNfsNotification*>(file.get()))
        file = notifying->wrappedFile();
    m_remotes.push_back(ulvo::makeOwnThreadShared<ulvoNfsLocalFileRemote>(host, id, file, m_fileSizeLimit));
}

void ulvoNfsLocalFile::unregisterListeningHost(const ulvo::refptr<ulvoNfsHost>& host)
{
    const std::lock_guard<std::mutex> lock(m_remotesMutex);
    m_remotes.erase(std::remove_if(m_remotes.begin(), m_remotes.end(),
                        [&](const std::shared_ptr<ulvoNfsLocalFileRemote>& remote) {
                            const ulvo::refptr<ulvoNfsHost> peer = remote->host().lock();
                            return !peer || peer == host;
                        }),
        m_remotes.end());
}

bool ulvoNfsLocalFile::hasRemotes() const
{
    const std::lock_guard<std::mutex> lock(m_remotesMutex);
    return !m_remotes.empty();
}

int ulvoNfsLocalFile::numberOfRemotes() const
{
    const std::lock_guard<std::mutex> lock(m_remotesMutex);
    return int(m_remotes.size());
}

std::shared_ptr<ulvoNfsLocalFileRemote> ulvoNfsLocalFile::remoteOf(unsigned id, const ulvoNfsHost* host) const
{
    const std::lock_guard<std::mutex> lock(m_remotesMutex);
    for (const std::shared_ptr<ulvoNfsLocalFileRemote>& remote : m_remotes)
        if (remote->objectId() == id && remote->host().lock().get() == host)
            return remote;
    return nullptr;
}

bool ulvoNfsLocalFile::processRequest(const Message& message, ulvoNfsHost* host)
{
    const std::shared_ptr<ulvoNfsLocalFileRemote> remote = remoteOf(message.objectId, host);
    if (!remote)
        return false;
    const auto drop = [&] {
        const std::lock_guard<std::mutex> lock(m_remotesMutex);
        m_remotes.erase(std::remove(m_remotes.begin(), m_remotes.end(), remote), m_remotes.end());
    };
    switch (message.type) {
    case ulvoNfsMessages::eFileRelease:
        drop();
        return false;
    case ulvoNfsMessages::eFileDataRequest:
        return remote->processDataRequest(message.requestedPages);
    case ulvoNfsMessages::eFileWriteRequest:
        return remote->processWriteRequest(message.dataOffset, message.data);
    case ulvoNfsMessages::eFileSyncRequest: {
        ulvoSparseBitArray written;
        const bool synced = remote->processSyncRequest(written);
        if (!written.isEmpty())
            invalidateFileTransmissionState(written, remote.get());
        if (const ulvo::refptr<ulvoNfs> nfs = m_nfs.lock())
            nfs->fileChangedRemotely(m_localPath);
        return synced;
    }
    case ulvoNfsMessages::eFileLockRequest:
        remote->processLockRequest(message.lockLevel);
        return false;
    case ulvoNfsMessages::eFileTruncateRequest: {
        ulvoSparseBitArray changed;
        const bool truncated = remote->processTruncateRequest(message.truncateSize, changed);
        if (!truncated)
            qCWarning(log_ulvo_nfs) << "Refused or failed truncation of" << m_localPath << "to" << message.truncateSize;
        // Every use hears of the changed pages before the answer, the truncating one too.
        if (!changed.isEmpty())
            invalidateFileTransmissionState(changed);
        remote->sendTruncateResponse(truncated);
        return truncated;
    }
    case ulvoNfsMessages::eFileDeleteRequest: {
        const ulvo::refptr<ulvoNfsHost> peer(host);
        qCWarning(log_ulvo_nfs) << "Deleting served file" << m_localPath << "for peer"
                                << (peer ? peer->name() : QString()) << (peer ? peer->uuid() : QUuid());
        const bool removed = remote->processDeleteRequest();
        drop();
        return removed;
    }
    default:
        return false;
    }
}

void ulvoNfsLocalFile::invalidateFileTransmissionState(
    const ulvoSparseBitArray& pages, const ulvoNfsLocalFileRemote* except)
{
    std::vector<std::shared_ptr<ulvoNfsLocalFileRemote>> remotes;
    {
        const std::lock_guard<std::mutex> lock(m_remotesMutex);
        remotes = m_remotes;
    }
    for (const std::shared_ptr<ulvoNfsLocalFileRemote>& remote : remotes)
        if (remote.get() != except)
            remote->setWrittenData(pages);
}
