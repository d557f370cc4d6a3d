#pragma once
// One opened handle on a peer's file (ulvoNfsFile), as the program's file
// layer sees it. Several adapters stand over one remote file, each with its
// own position, open state and lock level (kept in the file's ulvoNfsLock);
// the cached pages and the unsynced writes belong to the file. Every
// operation holds the adapter's mutex, also while the file waits for its
// peer (on the caller's thread).

#include "network/nfs/ulvonfsfile.h"

#include "ulvo/file.h"

#include <mutex>
#include <string>

class ulvoNfsLockAdapter;

class ulvoNfsFileAdapter : public ulvoFile
{
public:
    static constexpr std::int32_t kSectorSize = 4096;
    // How long opening waits for the peer's answer, in ms.
    static constexpr unsigned kOpenWaitMs = 10000;

    explicit ulvoNfsFileAdapter(const ulvo::refptr<ulvoNfsFile>& remoteFile);
    // Closes (syncing unsynced writes) and leaves the file's lock.
    ~ulvoNfsFileAdapter() override;

    const std::string& fileName() const override { return m_urlText; }
    // 0x10 without 0x08 or 0x02, or 0x20: truncates to 0 (a refusal fails
    // the open); else 0x02 starts at the end.
    bool open(OpenMode mode) override;
    void close() override;
    ulvo::refptr<ulvoFile> clone() override;
    std::int64_t read(char* buffer, std::int64_t count) override;
    std::int64_t write(const char* buffer, std::int64_t count) override;
    bool seek(std::int64_t position) override;
    std::int32_t sync() override;
    std::int32_t flush() override { return 0; }
    std::int64_t position() const override;
    std::int64_t length() const override;
    bool canRead() const override;
    bool canWrite() const override;
    bool truncate(std::int64_t length) override;
    // -1 while this adapter or another over the same remote file has it
    // open (an open file is never deleted under its users).
    std::int32_t remove() override;
    ulvoFileLock::LockResult lock(ulvoFileLock::Level level) override;
    ulvoFileLock::Level getLockLevel() const override;
    std::int32_t sectorSize() const override { return kSectorSize; }
    // Positioned transfers leave the position alone.
    std::int64_t readAt(char* buffer, std::int64_t count, std::int64_t offset) override;
    std::int64_t writeAt(const char* buffer, std::int64_t count, std::int64_t offset) override;

    const ulvo::refptr<ulvoNfsFile>& remoteFile() const { return m_remoteFile; }

private:
    // With m_accessMutex held.
    void closeLocked();
    // Sets the open state and tells the remote file of a change.
    void setOpened(bool opened);
    std::int64_t writeLocked(const char* buffer, std::int64_t count, std::int64_t offset);

    const ulvo::refptr<ulvoNfsFile> m_remoteFile;
    const std::string m_urlText;
    ulvoNfsLockAdapter* const m_lockAdapter; // owned by the file's lock
    mutable std::mutex m_accessMutex; // every operation, from start to end
    bool m_opened = false;
    std::int64_t m_currentPosition = 0;
    bool m_writable = false;
    bool m_unsyncedWrites = false;
};
