#pragma once
// The served side of file access: one local file of a share, opened by
// peers through the file service. Each (peer, object id) that opened it is a
// use with a file object of its own: it tells its peer the size, sends the
// pages asked for one eFileData at a time (lowest first, the next one when
// the peer's connection reports written bytes), keeps the peer's writes
// until it syncs, and answers lock, truncate and delete requests. When pages
// change, every other use's peer hears eFileDataInvalid.
//
// Only existing regular files are served (the root directory refuses the
// rest before anything is opened), and every request is bounded: data of at
// most one page at a page boundary, offsets and sizes from 0 up to the
// file's size limit (the share's, the process's own, and never more than
// kServedFileSizeCap), growth no larger than the volume's free space, page
// numbers below 2^51 and no further than the file's end, at most
// kMaxQueuedWriteBytes of writes queued per use. A write refused, or queued
// writes that would pass a bound, refuse their whole sync: none is applied,
// the file stays as it was, and the writer hears eFileDataInvalid for those
// pages with the file's size (there is no answer to a write or a sync), so
// its copy goes back to the file as it is. A sync whose writes or file sync
// fail on the disk is refused the same way (pages written before the failure
// stay changed, and the writer hears them as they are). A truncation past a
// bound is refused in its answer.
//
// Lives on the exchange thread; invalidateFileTransmissionState may be
// called from any thread.

#include "network/nfs/nfsmessages.h"
#include "network/nfs/ulvonfshost.h"
#include "network/nfs/ulvonfslocaldirectory.h"

#include "ulvo/file.h"
#include "ulvo/filefactory.h"

#include <QObject>
#include <QUrl>

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

class ulvoNfs;

class ulvoNfsLocalFileRemote : public QObject
{
    Q_OBJECT
public:
    static constexpr std::int64_t kPageSize = 4096;
    // Writes a peer may queue before its sync, per use.
    static constexpr std::int64_t kMaxQueuedWriteBytes = 64 * 1024 * 1024;
    // No served file grows beyond this (no track or library comes near it).
    static constexpr std::int64_t kServedFileSizeCap = std::int64_t(64) << 30;

    // Opens `file` for reading and writing (mode 28), else for reading (12).
    ulvoNfsLocalFileRemote(const ulvo::refptr<ulvoNfsHost>& peer, unsigned objectId, const ulvo::refptr<ulvoFile>& file,
        std::int64_t fileSizeLimit);
    // Gives up the lock and closes the file; unsynced writes are lost.
    ~ulvoNfsLocalFileRemote() override;

    const ulvo::weakptr<ulvoNfsHost>& host() const { return m_host; }
    unsigned objectId() const { return m_objectId; }
    bool isOpen() const;

    bool processDataRequest(const ulvoSparseBitArray& requested);
    bool processWriteRequest(qint64 offset, const QByteArray& data);
    // Applies the queued writes and syncs; `written` the pages written.
    bool processSyncRequest(ulvoSparseBitArray& written);
    void processLockRequest(qint32 level);
    // Truncates; `changed` the pages between the old and the new end. The
    // answer goes out with sendTruncateResponse, after the others were told.
    bool processTruncateRequest(qint64 size, ulvoSparseBitArray& changed);
    void sendTruncateResponse(bool success);
    bool processDeleteRequest();
    // Pages changed by somebody else: the peer drops them.
    void setWrittenData(const ulvoSparseBitArray& pages);

public slots:
    // One step: the info when it is due, else one requested page.
    bool doProcess();

private:
    bool sendInfo();
    bool sendData();
    // With m_mutex held: the level of this process's handles, mirrored as
    // the database engine's byte-range locks, so that a program using the
    // engine on this computer sees what the peer holds.
    ulvoFileLock::LockResult lockLocked(ulvoFileLock::Level level);
    // With m_mutex held: a write refused; the next sync fails whole.
    void refuseWrites(qint64 offset, qint64 size);
    // With m_mutex held: whether the queued writes keep the file within its
    // size limit and the volume's free space.
    bool queuedWritesFit() const;
    // With m_mutex held: the queue dropped; `refused` its pages and the refused ones.
    void dropRefusedWrites(ulvoSparseBitArray& refused);
    // With m_mutex held: the queued writes in order, then the file's sync;
    // `written` the pages changed, also when a write or the sync failed.
    bool applyQueuedWrites(ulvoSparseBitArray& written);
    // The writer hears its refused pages as changed, with the file's size.
    void tellRefused(const ulvoSparseBitArray& pages);

    const ulvo::weakptr<ulvoNfsHost> m_host;
    const unsigned m_objectId;
    const ulvo::refptr<ulvoFile> m_file;
    const std::int64_t m_fileSizeLimit;
    ulvoSparseBitArray m_transmittedPages;
    ulvoSparseBitArray m_pagesToSend;
    mutable std::mutex m_mutex; // guards the file and everything below
    bool m_infoPending = true;
    struct PendingWrite {
        qint64 offset;
        QByteArray data;
    };
    std::vector<PendingWrite> m_pendingWrites;
    qint64 m_queuedBytes = 0;
    bool m_overflowed = false; // the queue filled up: the next sync fails
    bool m_refused = false; // a write was refused: the next sync fails
    ulvoSparseBitArray m_refusedPages;
    int m_rangeLevel = 0; // of the byte ranges, the engine's numbering
};

class ulvoNfsLocalFile : public ulvoNfsLocalObject
{
    Q_OBJECT
public:
    ulvoNfsLocalFile(const QUrl& url, std::shared_ptr<ulvoFileFactory> fileFactory, const ulvo::refptr<ulvoNfs>& nfs,
        std::int64_t fileSizeLimit);
    // Tells every use's peer eObjectUnavailable.
    ~ulvoNfsLocalFile() override;

    QUrl path() const override { return m_url; }
    const QString& localPath() const { return m_localPath; }
    // A peer opens the file under an id; a repetition changes nothing.
    void registerListeningHost(const ulvo::refptr<ulvoNfsHost>& host, unsigned id);
    void unregisterListeningHost(const ulvo::refptr<ulvoNfsHost>& host);
    bool hasRemotes() const;
    int numberOfRemotes() const;
    bool processRequest(const ulvoNfsMessages::Message& message, ulvoNfsHost* host) override;
    void process(bool& more) { more = false; }
    // The pages changed (here, or by a peer's sync): every use but `except`
    // tells its peer. Any thread.
    void invalidateFileTransmissionState(
        const ulvoSparseBitArray& pages, const ulvoNfsLocalFileRemote* except = nullptr);

private:
    std::shared_ptr<ulvoNfsLocalFileRemote> remoteOf(unsigned id, const ulvoNfsHost* host) const;

    const QUrl m_url;
    const QString m_localPath;
    const std::weak_ptr<ulvoFileFactory> m_fileFactory;
    const ulvo::weakptr<ulvoNfs> m_nfs;
    const std::int64_t m_fileSizeLimit;
    mutable std::mutex m_remotesMutex; // guards m_remotes
    std::vector<std::shared_ptr<ulvoNfsLocalFileRemote>> m_remotes;
};
