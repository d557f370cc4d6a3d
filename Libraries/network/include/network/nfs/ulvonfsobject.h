#pragma once
// The client side of the file service: a peer's path as a local object. An
// info answers whether a path exists and what it is; a directory lists a
// folder. ulvoNfs makes them for "net:" URLs, gives each an object id and
// hands every answer of the peer to the object of its id on the exchange
// thread; callers send requests and wait on their own threads.
//
// Waits repeat their request at a fixed pace (ulvoNfsWaitPace) until the
// answer comes or the object becomes unavailable. On the exchange thread
// nothing waits; on the application's main thread a wait ends after the
// time the caller gives, with the answer there is. Unavailable is final:
// the same URL later gives a new object with a new id.
//
// Besides those of peers there are directories and infos that are handed
// their answers (setEntries, answer): no peer is asked for them.

#include "network/nfs/nfsmessages.h"
#include "network/nfs/ulvonfshost.h"

#include "ulvo/refcounted.h"

#include <QDir>
#include <QElapsedTimer>
#include <QObject>
#include <QStringList>
#include <QUrl>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

class ulvoNfs;

// How often a wait for a peer asks again.
struct ulvoNfsWaitPace {
    // An info waits in steps of this and asks again every second step.
    std::chrono::milliseconds infoStep { 500 };
    // An info answered less than this ago answers at once.
    std::chrono::milliseconds infoFresh { 1000 };
    // A listing waits in steps of this and asks again every third step.
    std::chrono::milliseconds listingStep { 1000 };
};

class ulvoNfsObject : public QObject, public virtual ulvo::refcounted
{
    Q_OBJECT
public:
    ulvoNfsObject(const ulvo::refptr<ulvoNfsHost>& peer, unsigned id);
    ~ulvoNfsObject() override;

    unsigned id() const { return m_id; }
    // The peer; null once gone or once this object is unavailable.
    ulvo::refptr<ulvoNfsHost> host() const;
    // Whether the answers of `peer` are for this object.
    bool isAnsweredBy(const ulvoNfsHost* peer) const;
    // Set for good, or the peer is gone or unavailable. An object without
    // a peer (handed its answers) is available until set.
    bool isUnavailable() const;

    virtual bool isReceiving() const { return false; }
    virtual bool isTransmitting() const { return false; }
    // An answer of the peer, on the exchange thread.
    virtual void messageReceived(const ulvoNfsMessages::Message& message);
    virtual void setIsUnavailable();

protected:
    // Whether the calling thread may wait for a peer, and for how long:
    // never on the peer's thread, at most `ms` on the application's thread.
    struct WaitBound {
        bool mayWait = true;
        bool bounded = false;
        std::chrono::steady_clock::time_point deadline;
        bool passed() const { return bounded && std::chrono::steady_clock::now() >= deadline; }
    };
    WaitBound waitBound(qint64 ms) const;

private:
    const unsigned m_id;
    const bool m_hasPeer;
    const ulvoNfsHost* const m_peerIdentity;
    mutable std::mutex m_peerMutex; // guards m_peer
    ulvo::weakptr<ulvoNfsHost> m_peer;
    std::atomic<bool> m_unavailable { false };
};

// What a peer says about one path.
class ulvoNfsInfo : public ulvoNfsObject
{
    Q_OBJECT
public:
    // A peer's path: waitForInfo asks it.
    ulvoNfsInfo(const ulvo::refptr<ulvoNfsHost>& peer, const QUrl& url, unsigned id, ulvoNfsWaitPace pace = {});
    // A path answered by answer() (no peer is asked).
    explicit ulvoNfsInfo(const QUrl& url);

    const QUrl& url() const { return m_url; }

    // Asks the peer (or waits for answer()) and waits. True once an answer
    // is there: at once when one came less than a second ago; a caller
    // within that second of a request waits for the same answer. Steps of
    // 500 ms, the request sent again every second step, until the answer
    // comes or the object is unavailable; on the main thread at most `ms`.
    bool waitForInfo(int ms);
    // Whether a peer is asked, so that an answer may come.
    bool isRequested() const { return m_asksPeer; }
    void sendInfoRequest();

    // The last eInfo answer (type kInvalid before any).
    ulvoNfsMessages::Message info() const;
    bool exists() const;
    bool isWritable() const;
    bool isDir() const;
    qint64 size() const;
    qint32 flags() const;

    // The answer of a path no peer is asked about (later answers are ignored).
    void answer(bool exists, bool writable);

    void messageReceived(const ulvoNfsMessages::Message& message) override;
    void setIsUnavailable() override;

private:
    const QUrl m_url;
    const bool m_asksPeer;
    const ulvoNfsWaitPace m_pace;
    mutable std::mutex m_mutex; // guards everything below
    std::condition_variable m_answered;
    ulvoNfsMessages::Message m_info;
    bool m_hasAnswer = false;
    std::uint64_t m_answers = 0;
    bool m_writable = false; // of an answered path
    QElapsedTimer m_lastAnswer;
    QElapsedTimer m_lastRequest;
};

// A directory: its listing, whether it may be written and the largest file
// its volume takes. This class itself is a directory handed its listing
// (setEntries); a peer's directory and the directory of peers derive.
class ulvoNfsDirectory : public ulvoNfsObject
{
    Q_OBJECT
public:
    // A volume whose files may not reach 4 GiB.
    static constexpr std::int64_t kFat32FileSizeLimit = 0xFFFFFFFFLL;
    static constexpr std::int64_t kNoFileSizeLimit = 9223372036854775807LL;
    // Of a listing handed over, at most this many names of each kind are kept.
    static constexpr int kMaximumEntries = 4096;

    ulvoNfsDirectory(const QUrl& url, std::int64_t fileSizeLimit, bool writable = true);

    const QUrl& url() const { return m_url; }
    virtual std::int64_t fileSizeLimit() const { return m_fileSizeLimit; }
    virtual bool isWritable() const { return m_writable; }

    // The listing arrived (later listings replace it). Names that cannot
    // stand as one path segment (ulvoNfs::isValidEntryName) are left out.
    void setEntries(const QStringList& folders, const QStringList& files);
    // True when the listing is complete (within `ms` milliseconds).
    virtual bool waitForData(qint64 ms);
    // The sub-folders with QDir::Dirs or QDir::AllDirs, then the files with
    // QDir::Files, in the order received. `ok`: the listing is complete.
    virtual QStringList entryList(QDir::Filters filters, bool& ok) const;

    // Signals `unavailable` with itself, then `changed`.
    void setIsUnavailable() override;

signals:
    void changed();
    void finished();
    void unavailable(ulvo::refptr<ulvoNfsDirectory> directory);

protected:
    ulvoNfsDirectory(const ulvo::refptr<ulvoNfsHost>& peer, const QUrl& url, unsigned id);

private:
    const QUrl m_url;
    const std::int64_t m_fileSizeLimit = kNoFileSizeLimit;
    const bool m_writable = true;
    mutable std::mutex m_mutex;
    std::condition_variable m_listed;
    bool m_hasEntries = false;
    QStringList m_folders;
    QStringList m_files;
};

// A folder of a peer: a live listing, sent again by the peer whenever the
// folder changes, for as long as this object lives.
class ulvoNfsRemoteDirectory : public ulvoNfsDirectory
{
    Q_OBJECT
public:
    enum ExistState : std::int32_t { Unknown = 0, Exists = 1, Missing = 2 };
    // A listing that never ends stops growing here (a warning).
    static constexpr int kMaximumListing = 1000000;
    static constexpr std::uint32_t kUnknownAccess = 0xFFFFF;
    static constexpr std::uint32_t kWriteUser = 0x200;

    ulvoNfsRemoteDirectory(
        const ulvo::refptr<ulvoNfsHost>& peer, const QUrl& url, unsigned id, ulvoNfsWaitPace pace = {});
    // Tells the peer to stop sending listings while it is connected.
    ~ulvoNfsRemoteDirectory() override;

    // Asks for the listing when not asked yet, or when forced.
    void sendRequest(bool force);

    std::int64_t fileSizeLimit() const override { return m_sizeLimit.load(); }
    bool isWritable() const override { return (m_accessFlags.load() & kWriteUser) != 0; }
    ExistState existState() const { return m_existState.load(); }
    std::uint32_t accessFlags() const { return m_accessFlags.load(); }

    // Waits in steps of a second, asking again (with the critical
    // "Retrying often:") every third step, until the listing is complete or
    // the object is unavailable; on the main thread at most `ms`.
    bool waitForData(qint64 ms) override;
    QStringList entryList(QDir::Filters filters, bool& ok) const override;

    void messageReceived(const ulvoNfsMessages::Message& message) override;
    void setIsUnavailable() override;

private:
    void appendNames(QStringList& into, const QStringList& names);

    const ulvoNfsWaitPace m_pace;
    std::atomic<ExistState> m_existState { Unknown };
    std::atomic<std::uint32_t> m_accessFlags { kUnknownAccess };
    std::atomic<std::int64_t> m_sizeLimit { kNoFileSizeLimit };
    std::atomic<bool> m_requested { false };
    mutable std::mutex m_listingMutex; // guards the lists, m_complete and the warnings
    std::condition_variable m_listingCondition;
    QStringList m_directories;
    QStringList m_files;
    bool m_complete = false;
    bool m_warnedTooLong = false;
    bool m_warnedBadName = false;
};

// The directory of peers ("net:"): its entries are the uuids of the peers
// that offer the file service.
class ulvoNfsHostDirectory : public ulvoNfsDirectory
{
    Q_OBJECT
public:
    explicit ulvoNfsHostDirectory(ulvoNfs& service);

    bool waitForData(qint64) override { return true; }
    QStringList entryList(QDir::Filters filters, bool& ok) const override;
    void setIsUnavailable() override;

public slots:
    void onHostsChanged();

private:
    ulvoNfs& m_service;
    mutable std::mutex m_mutex; // guards m_hostIds
    QStringList m_hostIds;
};
