#pragma once
// The served side of directory listing: what this instance does for peers
// that list the folders it offers.
//
// ulvoNfsLocalObject is the base of every object served to peers;
// ulvoNfsLocalDirectory a served directory with the table of the peers
// that listen to it (and under which of their object ids);
// ulvoNfsSubDirectory one served folder, whose listeners each send the
// listing in pieces of at most 100 names, sub-folders first and never mixed
// with files, one piece per listener per processing pass. A folder is
// watched while served; when its listing really changes, every listener
// starts over. When a served directory goes away (or its folder does),
// every registered id hears eObjectUnavailable.
//
// All of it lives on the exchange thread: requests, watcher notifications
// and processing passes run there, and nothing waits for a peer (every
// message goes out non-blocking).

#include "network/nfs/nfsmessages.h"
#include "network/nfs/ulvonfshost.h"

#include "ulvo/filelisting.h"
#include "ulvo/refcounted.h"

#include <QDir>
#include <QFileSystemWatcher>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>

#include <map>
#include <memory>
#include <mutex>
#include <vector>

class ulvoNfsLocalObject : public QObject, public virtual ulvo::refcounted
{
    Q_OBJECT
public:
    ulvoNfsLocalObject();
    ~ulvoNfsLocalObject() override;

    // True when the service should run a processing pass.
    virtual bool processRequest(const ulvoNfsMessages::Message& message, ulvoNfsHost* host) = 0;
    virtual QUrl path() const = 0;
};

class ulvoNfsLocalDirectory : public ulvoNfsLocalObject
{
    Q_OBJECT
public:
    // Tells every registered id eObjectUnavailable.
    ~ulvoNfsLocalDirectory() override;

    // eDirectoryRelease unregisters the sender's id (true); anything else is
    // not for a directory (false).
    bool processRequest(const ulvoNfsMessages::Message& message, ulvoNfsHost* host) override;

    // A second registration of the same id is refused (critical log).
    virtual void registerListeningHost(const ulvo::refptr<ulvoNfsHost>& host, unsigned id);
    // Removes the id; the peer's last id takes the peer away.
    virtual void unregisterListeningHost(const ulvo::refptr<ulvoNfsHost>& host, unsigned id);
    virtual void unregisterListeningHost(const ulvo::refptr<ulvoNfsHost>& host);
    virtual void unregisterListeningHost(const ulvo::refptr<ulvoNetworkExchange::Host>& host);
    // Read without the lock (exchange thread).
    virtual int numberOfListeningHosts() const;
    bool hasListeningHosts() const;
    // The registered ids of a peer, in registration order.
    std::vector<unsigned> listeningIds(const ulvo::refptr<ulvoNfsHost>& host) const;

    virtual QStringList entryList(QDir::Filters filters) const = 0;
    // One processing pass; `more` when another is wanted.
    virtual void process(bool& more);

    // The whole listing to every id of the peer: the sub-directories in one
    // piece, then the files in one (each split where it would not fit a
    // packet); an empty listing is one piece marked as directories.
    void sendDirectoryContents(const ulvo::refptr<ulvoNfsHost>& host);
    void sendDirectoryContentsToAllHosts();

signals:
    void changed();

protected:
    // Tells every registered id eObjectUnavailable and forgets them all.
    void announceUnavailable();

    mutable std::mutex listeningHostsMutex;
    // Ordered by the peer object's address.
    std::map<ulvo::refptr<ulvoNfsHost>, std::vector<unsigned>> listeningHosts;

private:
    void sendDirectoryContents(const ulvo::refptr<ulvoNfsHost>& host, const std::vector<unsigned>& ids);
};

// The listing of one folder in pieces, as a listener sends it: a restart
// takes two fresh iterations (sub-folders, then files); each piece is at
// most kEntriesPerPiece names of one kind.
class ulvoNfsListingCursor
{
public:
    static constexpr unsigned long kEntriesPerPiece = 100;
    // The file pass: files, and the entries that are neither file nor folder
    // (FIFOs, sockets, devices), by name only (nothing is opened here).
    static constexpr QDir::Filters kFileFilters = QDir::Files | QDir::System;
    static constexpr QDir::Filters kDirectoryFilters = QDir::Dirs | QDir::NoDotAndDotDot;

    explicit ulvoNfsListingCursor(const QDir& directory);

    // The next piece into `piece`'s entries, isFirst, isLast and
    // containsDirectories; false when idle (no listing under way or pending).
    bool nextPiece(ulvoNfsMessages::Message& piece);
    // The next piece starts the listing from the beginning.
    void restart() { m_restartPending = true; }
    bool isIdle() const { return !m_restartPending && !m_directories; }

private:
    const QDir m_directory;
    std::unique_ptr<ulvoUtils::file::DirectoryContentHandle> m_directories;
    std::unique_ptr<ulvoUtils::file::DirectoryContentHandle> m_files;
    bool m_restartPending = true;
};

// One QFileSystemWatcher for every served folder of a thread (each watcher
// costs an inotify instance, of which a user has few): a folder is watched
// once while anyone holds it, and a change calls the slot
// onDirectoryContentChanged(QString) of every holder of that folder.
class ulvoNfsFolderWatcher : public QObject
{
    Q_OBJECT
public:
    ulvoNfsFolderWatcher();

    // False when the folder cannot be watched.
    bool watch(const QString& path, QObject* receiver);
    void unwatch(const QString& path, QObject* receiver);
    int watchedFolders() const { return m_receivers.size(); }

private:
    void onDirectoryChanged(const QString& path);

    QFileSystemWatcher m_watcher;
    QHash<QString, QList<QPointer<QObject>>> m_receivers;
};

class ulvoNfsSubDirectory : public ulvoNfsLocalDirectory
{
    Q_OBJECT
public:
    // One listener: a peer's object id on this folder.
    class Remote
    {
    public:
        Remote(const ulvo::refptr<ulvoNfsHost>& host, unsigned objectId, const QDir& directory);
        virtual ~Remote() = default;
        Remote(const Remote&) = delete;
        Remote& operator=(const Remote&) = delete;

        // Sends the next piece; true while pieces remain.
        bool process();
        void restart() { m_cursor.restart(); }
        bool isIdle() const { return m_cursor.isIdle(); }

        const ulvo::weakptr<ulvoNfsHost>& host() const { return m_host; }
        unsigned objectId() const { return m_objectId; }

    private:
        const ulvo::weakptr<ulvoNfsHost> m_host;
        const unsigned m_objectId;
        ulvoNfsListingCursor m_cursor;
    };

    // `url` is the folder's "file:" URL. Watches through `watcher` (shared by
    // the folders of the thread), or through one of its own. The parent is
    // not kept.
    ulvoNfsSubDirectory(
        ulvoNfsLocalDirectory* parent, const QUrl& url, std::shared_ptr<ulvoNfsFolderWatcher> watcher = nullptr);
    ~ulvoNfsSubDirectory() override;

    QUrl path() const override { return m_url; }
    QStringList entryList(QDir::Filters filters) const override;
    bool processRequest(const ulvoNfsMessages::Message& message, ulvoNfsHost* host) override;
    void registerListeningHost(const ulvo::refptr<ulvoNfsHost>& host, unsigned id) override;
    using ulvoNfsLocalDirectory::unregisterListeningHost;
    void unregisterListeningHost(const ulvo::refptr<ulvoNfsHost>& host) override;
    void process(bool& more) override;

    int numberOfRemotes() const;
    // Whether the folder is watched.
    bool isWatched() const { return m_watched; }
    // Stops watching the folder (on the thread it was served on, before the
    // folder is let go).
    void stopWatching();

signals:
    // The folder is gone from disk; every listener was told.
    void unavailable();

public slots:
    void onDirectoryContentChanged(const QString& directory);

private:
    const QDir m_directory;
    const QUrl m_url;
    mutable std::mutex m_remotesMutex; // guards m_remotes and m_remotesChanged
    bool m_remotesChanged = false;
    std::vector<std::shared_ptr<Remote>> m_remotes;
    std::shared_ptr<ulvoNfsFolderWatcher> m_watcher;
    bool m_watched = false;
    QStringList m_lastEntries;
};
