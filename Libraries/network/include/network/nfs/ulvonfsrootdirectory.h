#pragma once
// The serving side's entry point: the local folders shared with peers, each
// under a share name, and the routing of every request a peer sends. To a
// peer the root is a directory whose entries are the share names; a request
// path is "/" + share name + the path inside the share.
//
// Paths from peers stay inside their share: "." and ".." components, empty
// components, NUL and backslashes are refused, the joined path is made
// canonical (links resolved) and must be the share's canonical folder or lie
// below it, and only regular files and folders are answered. A refused path
// answers exactly as a missing one, so no peer learns what lies outside.
//
// Served folders and files are kept per local path and remembered per
// (object id, asking peer); every other request goes to the object of its
// id. A peer may hold at most kMaxServedFoldersPerPeer folders and
// kMaxOpenFilesPerPeer open files; the next request is answered unavailable
// (one warning a peer). Without a file factory of its own the root opens
// files through a plain one. Lives on the
// exchange thread; isDirectoryMounted and dataWrittenToFile may be called
// from any thread.

#include "network/nfs/ulvonfslocaldirectory.h"
#include "network/nfs/ulvonfslocalfile.h"

#include "ulvo/filefactory.h"
#include "ulvo/ownthreaddeleter.h"

#include <QElapsedTimer>
#include <QHash>
#include <QMap>
#include <QString>
#include <QUrl>
#include <QVector>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

class ulvoNfs;

class ulvoNfsRootDirectory : public ulvoNfsLocalDirectory
{
    Q_OBJECT
public:
    static constexpr int kMaxServedFoldersPerPeer = 512;
    static constexpr int kMaxOpenFilesPerPeer = 256;
    static constexpr std::int64_t kNoFileSizeLimit = 9223372036854775807LL;
    static constexpr std::int64_t kFat32FileSizeLimit = 4294967295LL;
    // The root's answer to an info request for itself.
    static constexpr qint32 kRootFlags = 0xFFFFF;

    // One share.
    struct Mount {
        QUrl url; // the local folder
        QString name;
        std::int64_t fileSizeLimit = kNoFileSizeLimit;
    };

    // Where a request's path leads.
    struct Resolved {
        enum Kind { Root, Folder, File, Refused };
        Kind kind = Refused;
        QString localPath; // canonical, for Folder and File
        std::int64_t fileSizeLimit = kNoFileSizeLimit;
    };

    ulvoNfsRootDirectory(const ulvo::refptr<ulvoNfs>& nfs, std::shared_ptr<ulvoFileFactory> fileFactory);
    ~ulvoNfsRootDirectory() override;

    // The largest file the volume of `path` takes: 4294967295 on FAT, no
    // limit elsewhere.
    static std::int64_t volumeFileSizeLimit(const QString& path);

    bool processRequest(const ulvoNfsMessages::Message& message, ulvoNfsHost* host) override;
    QUrl path() const override { return QUrl(); }
    // Registers the peer and sends it the share names at once.
    void registerListeningHost(const ulvo::refptr<ulvoNfsHost>& host, unsigned id) override;
    // The share names (with QDir::AllDirs), in the order mounted.
    QStringList entryList(QDir::Filters filters) const override;

    void processDirectories(bool& more);
    void processFiles(bool& more);
    // Forgets what is served to a peer that left.
    void removeHost(const ulvo::refptr<ulvoNfsHost>& host);
    void dataWrittenToFile(const QString& path, const ulvoSparseBitArray& pages);

    // Where a peer's path leads (see the head of this file).
    Resolved resolve(const QString& remotePath) const;
    QVector<Mount> mounts() const;
    int servedFolderCount() const;
    int servedFileCount() const;

signals:
    void unmountDirectoryFinished(const QUrl& url);

public slots:
    void mountDirectory(const QUrl& url, const QString& name, int64_t fileSizeLimit);
    void unmountDirectory(const QUrl& url);
    bool isDirectoryMounted(const QUrl& url);

private:
    struct Share {
        Mount mount;
        QString canonicalRoot; // empty when the folder does not exist
        bool convertNames = false; // FAT or exFAT: names in the private-use form
    };

    bool processInfoRequest(const ulvoNfsMessages::Message& message, ulvoNfsHost* host);
    bool processDirectoryRequest(const ulvoNfsMessages::Message& message, ulvoNfsHost* host);
    bool processFileRequest(const ulvoNfsMessages::Message& message, ulvoNfsHost* host);
    ulvo::refptr<ulvoNfsLocalObject> objectFromIdAndHost(unsigned objectId, ulvoNfsHost* host) const;
    void sendDirectoryInfoMessage(ulvoNfsHost* host, bool exists, int flags, qint64 fileSizeLimit, unsigned objectId);
    void answerUnavailable(ulvoNfsHost* host, const ulvoNfsMessages::Message& message, const char* why);
    // Under m_mutex.
    void removeDirectory(const QUrl& url);
    void removeHostFromLocalObjects(const ulvoNfsHost* host);
    // Under m_mutex: the served objects of `Kind` a peer holds, or with
    // `perId` the ids under which it holds them.
    template <class Kind> int servedTo(const ulvoNfsHost* host, bool perId) const;
    std::shared_ptr<ulvoFileFactory> fileFactory();
    std::optional<Share> shareNamed(const QString& name) const;

    mutable std::mutex m_mutex; // guards the tables and flags below
    QVector<Share> m_shares;
    QHash<QString, ulvo::refptr<ulvoNfsSubDirectory>> m_subDirectories; // by canonical local path
    QHash<QString, ulvo::refptr<ulvoNfsLocalFile>> m_files; // by canonical local path
    QMap<quint32, QMap<ulvoNfsHost*, ulvo::weakptr<ulvoNfsLocalObject>>> m_objects;
    bool m_directoriesChanged = false;
    bool m_filesChanged = false;
    const ulvo::weakptr<ulvoNfs> m_nfs;
    const std::weak_ptr<ulvoFileFactory> m_fileFactory;
    std::shared_ptr<ulvoFileFactory> m_ownFileFactory; // when none was given
    // One watcher for every served folder (it dies on its own thread).
    std::shared_ptr<ulvoNfsFolderWatcher> m_watcher;

    // Warnings that a hostile peer could repeat, at most one a second each.
    struct Throttle {
        QElapsedTimer last;
        int suppressed = 0;
        bool capWarned = false;
        bool fileCapWarned = false;
    };
    bool admitCritical(const ulvoNfsHost* host, int& suppressed);
    QHash<const ulvoNfsHost*, Throttle> m_throttles;
};
