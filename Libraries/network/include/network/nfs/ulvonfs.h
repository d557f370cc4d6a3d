#pragma once
// The network file service: the folders that peers on the local network
// share, reached through "net://" URLs. Peers announce their directories to
// the service; until one has, getDirectory knows none.

#include "network/nfs/ulvonfshost.h"

#include "ulvo/refcounted.h"

#include <QDir>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVector>

#include <condition_variable>
#include <cstdint>
#include <mutex>

// A folder a peer shares, with the limits of the volume it lies on.
class ulvoNfsDirectory : public ulvo::refcounted
{
public:
    // A volume whose files may not reach 4 GiB.
    static constexpr std::int64_t kFat32FileSizeLimit = 0xFFFFFFFFLL;

    ulvoNfsDirectory(const QUrl& url, std::int64_t fileSizeLimit, bool writable = true);

    const QUrl& url() const { return m_url; }
    // The largest file the volume takes, in bytes.
    std::int64_t fileSizeLimit() const { return m_fileSizeLimit; }
    // Whether the peer lets files be written there.
    bool isWritable() const { return m_writable; }

    // The peer's listing of the folder arrived (later listings replace it).
    // At most kMaximumEntries names of each kind are kept.
    static constexpr int kMaximumEntries = 4096;
    void setEntries(const QStringList& folders, const QStringList& files);
    // True when the listing came within `ms` milliseconds.
    bool waitForData(int ms);
    // The names of the listed entries: the sub-folders with QDir::Dirs, the
    // files with QDir::Files (in the peer's order, folders first). Names that
    // cannot stand as one path segment (ulvoNfs::isValidEntryName) were left
    // out of the listing. `ok` is false while no listing has arrived.
    QStringList entryList(QDir::Filters filters, bool& ok) const;

private:
    const QUrl m_url;
    const std::int64_t m_fileSizeLimit;
    const bool m_writable;
    mutable std::mutex m_mutex;
    std::condition_variable m_listed;
    bool m_hasEntries = false;
    QStringList m_folders;
    QStringList m_files;
};

// A local folder this computer offers to its peers.
struct ulvoNfsOffer {
    QUrl url; // "file:///media/u/USB"
    QString name; // the share's name peers see
    std::int64_t fileSizeLimit = 0;
};

// What a peer says about one of its paths: whether it exists and may be
// written. Answered once; waitForInfo waits for that answer.
class ulvoNfsInfo : public ulvo::refcounted
{
public:
    explicit ulvoNfsInfo(const QUrl& url);

    const QUrl& url() const { return m_url; }
    // The peer's answer (later answers are ignored).
    void answer(bool exists, bool writable);
    // True when the answer came within `ms` milliseconds.
    bool waitForInfo(int ms);
    // Whether the peer was asked, so an answer may come. Peers are not asked
    // yet: only shared directories and answerInfo answer.
    bool isRequested() const { return false; }
    bool exists() const;
    bool isWritable() const;

private:
    const QUrl m_url;
    mutable std::mutex m_mutex;
    std::condition_variable m_answered;
    bool m_hasAnswer = false;
    bool m_exists = false;
    bool m_writable = false;
};

class ulvoNfs : public ulvo::refcounted
{
public:
    // How the paths of files on peers begin.
    static constexpr char kUrlPrefix[] = "net://";
    // How those paths begin once stored in a library.
    static constexpr char kDirectoryPrefix[] = "/net:/";

    // Whether the path names a file of a peer (either form).
    static bool isNetworkPath(const QString& path);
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

    // The directory object of a network URL; empty when no peer shares it.
    ulvo::refptr<ulvoNfsDirectory> getDirectory(const QUrl& url) const;
    // A peer's shared folder becomes known (replacing one of the same URL).
    void addDirectory(const ulvo::refptr<ulvoNfsDirectory>& directory);
    void removeDirectory(const QUrl& url);

    // The info of a network URL; empty for any other URL. Inside a shared
    // directory it is answered at once (exists, the directory's write
    // access), a path with a "." or ".." segment left is read-only;
    // elsewhere it waits for the peer (answerInfo).
    ulvo::refptr<ulvoNfsInfo> getInfo(const QUrl& url);
    // A peer's answer about a path, for every info waiting on it.
    void answerInfo(const QUrl& url, bool exists, bool writable);

    // The peers that offer folders, in the order they became known.
    QVector<ulvo::refptr<ulvoNfsHost>> getHosts() const;
    // A peer becomes known (replacing one of the same root) or leaves.
    void addHost(const ulvo::refptr<ulvoNfsHost>& host);
    void removeHost(const QUrl& rootUrl);

    // Local folders offered to peers ("file:" URLs only; others are
    // ignored). A mount of a blocked folder is held back and remembered:
    // allowMountingOfDirectory offers it then, under the name and limit
    // given there. unmountDirectory withdraws the folder, or forgets the
    // held-back mount. A block stays until allowed, across unmounts.
    void mountDirectory(const QUrl& url, const QString& name, std::int64_t sizeLimit);
    void unmountDirectory(const QUrl& url);
    void blockMountingOfDirectory(const QUrl& url);
    void allowMountingOfDirectory(const QUrl& url, const QString& name, std::int64_t sizeLimit);
    bool isMountingBlocked(const QUrl& url) const;
    // What peers are offered now, in the order offered.
    QVector<ulvoNfsOffer> offeredDirectories() const;

private:
    mutable std::mutex m_mutex;
    QHash<QString, ulvo::refptr<ulvoNfsDirectory>> m_directories;
    QVector<ulvo::refptr<ulvoNfsHost>> m_hosts;
    QVector<ulvoNfsOffer> m_offers;
    // Local folders blocked, by key; true when a mount was asked meanwhile.
    QHash<QString, bool> m_blocked;
    // Infos waiting for their peer, by URL (a waiting one is dropped once
    // answered; at most kMaximumPendingInfos are kept).
    static constexpr int kMaximumPendingInfos = 256;
    QHash<QString, ulvo::refptr<ulvoNfsInfo>> m_pendingInfos;
};
