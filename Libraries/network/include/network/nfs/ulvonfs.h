#pragma once
// The network file service: the peers that offer "FileTransfer" (one
// ulvoNfsHost each), the local folders this instance serves them (the root
// directory) and the remote objects through which this instance reads the
// peers' folders under "net://<peer uuid>/<path>" URLs ("/net:/" stands for
// "net://" in stored paths; "net:" alone is the list of peers).
//
// create() makes the service over a network exchange: it lives on the
// exchange's thread, follows the peers through a host enumerator, gives
// remote objects ids from one counter starting at 1, routes answers (kinds 1
// to 999) to the object of their id, when the peer that sent them is the
// object's own, and requests (kinds 2001 to 2999) to the root directory,
// whose processing passes it runs while they report more work. A service
// made with the plain constructor has no network: its peers and their
// folders are handed to it (addHost, addDirectory), and an info it cannot
// resolve waits for answerInfo.

#include "network/exchange/hostenumerator.h"
#include "network/exchange/network.h"
#include "network/nfs/nfsmessages.h"
#include "network/nfs/ulvonfshost.h"
#include "network/nfs/ulvonfsfile.h"
#include "network/nfs/ulvonfsobject.h"
#include "network/nfs/ulvonfsrootdirectory.h"

#include "ulvo/filefactory.h"
#include "ulvo/pagecache.h"
#include "ulvo/refcounted.h"

#include <QHash>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVector>

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

// A local folder this computer offers to its peers.
struct ulvoNfsOffer {
    QUrl url; // "file:///media/u/USB"
    QString name; // the share's name peers see
    std::int64_t fileSizeLimit = 0;
};

class ulvoNfs : public QObject, public virtual ulvo::refcounted
{
    Q_OBJECT
public:
    // How the paths of files on peers begin.
    static constexpr char kUrlPrefix[] = "net://";
    // How those paths begin once stored in a library.
    static constexpr char kDirectoryPrefix[] = "/net:/";
    static constexpr unsigned long long kDefaultPageCacheSize = 524288000ULL;
    // Infos kept alive while nobody holds them.
    static constexpr int kRecentInfos = 126;

    // A service without a network (peers and folders are handed to it).
    ulvoNfs();
    ~ulvoNfs() override;
    // The service over `network`, on its thread.
    static ulvo::refptr<ulvoNfs> create(const ulvo::refptr<ulvoNetworkExchange::AbstractNetwork>& network,
        std::shared_ptr<ulvoFileFactory> fileFactory, unsigned long long pageCacheSize = kDefaultPageCacheSize);

    // Whether the path names a file of a peer (either form).
    static bool isNetworkPath(const QString& path);
    static bool isNetworkPath(const char* path);
    // A stored path ("/net:/peer/share/a.mp3") as its URL
    // ("net://peer/share/a.mp3"); other paths come back unchanged.
    static QString normalizePath(const QString& path);
    // Whether a name a peer gives (a shared folder, a drive) can stand as one
    // segment of a path: not empty, "." or "..", without "/", "\\" or control
    // characters, and at most kMaximumNameBytes bytes of UTF-8.
    static constexpr int kMaximumNameBytes = 255;
    static bool isValidEntryName(const QString& name);
    // Whether the text is a uuid in its canonical 36-character form
    // (8-4-4-4-12 hexadecimal digits, no braces), as peers and libraries are
    // named.
    static bool isCanonicalUuid(const QString& text);

    // The peer a URL names: "net://" (or "/net:/") and a registered peer's
    // uuid in lower case without braces. False for anything else ("NET://",
    // a braced or unknown uuid, "net:" alone).
    bool parseUrl(const QString& url, ulvo::refptr<ulvoNfsHost>& host) const;
    bool parseUrl(const QUrl& url, ulvo::refptr<ulvoNfsHost>& host) const;

    // The directory of a URL: a folder handed over (addDirectory), the
    // directory of peers for "net:", else the peer's folder; null when the
    // URL names nothing. A folder that became unavailable is replaced by a
    // new object with a new id.
    ulvo::refptr<ulvoNfsDirectory> getDirectory(const QUrl& url);
    // A peer's folder becomes known (replacing one of the same URL).
    void addDirectory(const ulvo::refptr<ulvoNfsDirectory>& directory);
    void removeDirectory(const QUrl& url);

    // The info of a network URL; empty for any other URL. Inside a folder
    // handed over it is answered at once (exists, the folder's write
    // access), a path with a "." or ".." segment left is read-only; a
    // registered peer's path is asked of the peer (the 126 latest infos are
    // kept); without a network any other path waits for answerInfo.
    ulvo::refptr<ulvoNfsInfo> getInfo(const QUrl& url);
    // An answer for every info of the URL that waits for one.
    void answerInfo(const QUrl& url, bool exists, bool writable);

    // The file of a peer's URL, one object per URL while held and
    // available; null when the URL names no registered peer. `keepAlive`
    // keeps its cached pages readable once the peer has gone. Nothing is
    // asked of the peer until the file is opened (waitForOpen).
    ulvo::refptr<ulvoNfsFile> getFile(const QUrl& url, bool keepAlive = false);
    // Whether some remote file is still alive.
    bool hasActiveFiles() const;

    // The peers, in the order they became known: a copy that shares no
    // storage with the service's own list (safe on any thread).
    QVector<ulvo::refptr<ulvoNfsHost>> getHosts() const;
    int numberOfRemoteHosts() const;
    // A peer becomes known (replacing one of the same root) or leaves.
    void addHost(const ulvo::refptr<ulvoNfsHost>& host);
    void removeHost(const QUrl& rootUrl);

    // Local folders offered to peers ("file:" URLs only; others are
    // ignored). A mount of a blocked folder is held back and remembered:
    // allowMountingOfDirectory offers it then, under the name and limit
    // given there. unmountDirectory withdraws the folder, or forgets the
    // held-back mount. A block stays until allowed, across unmounts. From
    // one thread (the main thread); the root directory is told queued.
    void mountDirectory(const QUrl& url, const QString& name, std::int64_t sizeLimit);
    void unmountDirectory(const QUrl& url);
    void blockMountingOfDirectory(const QUrl& url);
    void allowMountingOfDirectory(const QUrl& url, const QString& name, std::int64_t sizeLimit);
    bool isMountingBlocked(const QUrl& url) const;
    bool isDirectoryMounted(const QUrl& url) const;
    // What peers are offered now, in the order offered.
    QVector<ulvoNfsOffer> offeredDirectories() const;

    // The name announced to peers (eDeviceInfo, object id 0); an empty or
    // unchanged name sends nothing.
    void setHostName(const QString& name);
    QString hostName() const;
    void writeHostInfoMessageToHost(const ulvo::refptr<ulvoNfsHost>& host);

    // Remote objects under a URL prefix (whole path components) become
    // unavailable and are forgotten. The caller holds no lock of the service.
    void removeRemotesByURL(const QString& prefix);
    void handleObjectUnavailable(unsigned objectId);
    void clearReleasedObjects();
    bool isReceiving() const;
    // Never waits: false while another thread holds the service's lock.
    bool isTransmitting() const;
    void fileChangedRemotely(const QString& path);
    // Local writes to a file peers may hold (served files tell them).
    void dataWrittenToFile(const QString& path, const ulvoSparseBitArray& pages);

    ulvo::refptr<ulvoNetworkExchange::AbstractNetwork> getNetworkExchange() const { return m_network; }
    std::shared_ptr<ulvoUtils::PageCache> pageCache() const { return m_pageCache; }
    std::string getPageCacheStatistics() const;
    ulvo::refptr<ulvoNfsRootDirectory> rootDirectory() const { return m_rootDirectory; }
    // How remote objects made from now on pace their waits (tests shorten it).
    void setWaitPace(const ulvoNfsWaitPace& pace);
    // One processing pass without the event step; `more` when work is left.
    void process(bool& more);

signals:
    void hostsChanged();
    void fileChanged(const QString& filePath);
    // An answer that no object of this service awaits (unknown, released or
    // unavailable id, or sent by another peer than the object's).
    void unclaimedMessage(ulvoNfsHost* host, const ulvoNfsMessages::Message& message);

public slots:
    void onHostAdded(ulvo::refptr<ulvoNetworkExchange::Host> host);
    void onHostRemoved(ulvo::refptr<ulvoNetworkExchange::Host> host);
    void onMessageReceived(ulvoNfsHost* host, const ulvoNfsMessages::Message& message);
    void triggerProcessing();
    void writeHostInfoMessageToKnownHosts();
    void onUnmountDirectoryFinished(const QUrl& url);
    Q_INVOKABLE void doProcessing();

private:
    // Under m_mutex.
    void removeRemotesByUrlLocked(const QString& prefix);
    ulvo::refptr<ulvoNfsHost> peerOfUrl(const QUrl& url) const;
    void offer(const QUrl& url, const QString& name, std::int64_t sizeLimit);
    void withdraw(const QUrl& url);

    ulvo::refptr<ulvoNetworkExchange::AbstractNetwork> m_network;
    std::unique_ptr<ulvoNetworkExchange::HostEnumerator> m_hostEnumerator;
    ulvo::refptr<ulvoNfsRootDirectory> m_rootDirectory;
    std::shared_ptr<ulvoUtils::PageCache> m_pageCache;
    ulvo::refptr<ulvoNfsHostDirectory> m_hostDirectory;

    mutable std::mutex m_mutex; // guards the peers, the objects and the URL maps
    QVector<ulvo::refptr<ulvoNfsHost>> m_hosts;
    QMap<unsigned, ulvo::weakptr<ulvoNfsObject>> m_objectsById;
    QHash<QString, ulvo::weakptr<ulvoNfsDirectory>> m_directoriesByUrl;
    QHash<QString, ulvo::weakptr<ulvoNfsInfo>> m_infosByUrl;
    QHash<QString, ulvo::weakptr<ulvoNfsFile>> m_filesByUrl;
    std::deque<ulvo::refptr<ulvoNfsInfo>> m_recentInfos;
    std::atomic<unsigned> m_nextObjectId { 1 };
    ulvoNfsWaitPace m_pace;
    // Folders handed over, by key.
    QHash<QString, ulvo::refptr<ulvoNfsDirectory>> m_directories;
    // Infos of a service without network waiting for answerInfo, by URL (at
    // most kMaximumPendingInfos).
    static constexpr int kMaximumPendingInfos = 256;
    QHash<QString, ulvo::refptr<ulvoNfsInfo>> m_pendingInfos;
    QVector<ulvoNfsOffer> m_offers;
    // Local folders blocked, by key; true when a mount was asked meanwhile.
    QHash<QString, bool> m_blocked;

    mutable std::mutex m_hostNameMutex; // guards m_hostName
    QString m_hostName;
    std::atomic<unsigned> m_processingPending { 0 };
    bool m_processingBusy = false;
};
