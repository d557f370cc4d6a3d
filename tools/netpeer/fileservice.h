#pragma once
// netpeer's file service: the service over the exchange, the folders it
// shares ("--share DIR:NAME") and the name it announces ("--nfs-name"), and
// the commands that browse the peers' folders. Lines:
//   nfsname <uuid> <ms> <name>        a peer's name arrived or changed
//   nfshost <uuid> <ms> <name>        per peer, for "nfs-hosts"
//   nfshosts - <ms> <count>           the peers changed
//   nfsobject <url> <ms> <id>         the object "nfs-ls" lists through
//   entry <url> <ms> <name>           per entry of a listing (folders end in "/"),
//   listed <url> <ms> <count>         then the count; again whenever it changes
//   unavailable <url> <ms>            the URL names nothing (any more)
//   info <url> <ms> <JSON>            "nfs-stat": exists, isDir, size, flags
//   nfsmsg <uuid> <ms> <JSON>         a message no object awaits, as nfstool decode prints it
//   nfschanged - <ms> <path>          a peer's file changed (a peer told this one)
//   cat <url> <ms> <bytes> <data requests sent>   "nfs-cat": the file was read into FILE
//   lock <url> <ms> <result>          "nfs-lock": SUCCESS, BUSY or FAILED
//   qtentry <path> <ms> <name>        "qt-ls": per QDirIterator entry
//   qtinfo <path> <ms> <JSON>         "qt-stat": QFileInfo's exists, isDir, size
//   qtchange <path> <ms> <JSON>       "qt-change": whether remove, rename and mkdir went through
//   done <command> <ms> ok|failed     after each file command
// With "--drive-model DIR" the folders below DIR stand for local drives
// (drivemodel.h), shared as the program shares them: the migrated ones under
// their names, by the file-transfer controller "/Client/FileTransfer".
// Commands: "nfs-name NAME", "nfs-hosts", "nfs-ls URL", "nfs-stat URL",
// "nfs-send UUID HEX" (one raw packet to the peer), and on a peer's file
// (one object per URL, kept, so its pages stay cached): "nfs-cat URL FILE",
// "nfs-write URL OFFSET HEX", "nfs-sync URL", "nfs-truncate URL SIZE",
// "nfs-delete URL", "nfs-lock URL LEVEL" (0 to 3); through Qt's file classes
// on "/net:/<uuid>/..." paths: "qt-ls PATH", "qt-stat PATH", "qt-cat PATH
// FILE" (QFile::readAll into FILE) and "qt-change PATH" (tries QFile::remove,
// QFile::rename to PATH.moved and QDir::mkdir of PATH/new); and
// "sql-insert PATH COUNT BUSYMS [PAUSEMS]" (database.h).

#include "network/exchange/network.h"
#include "network/nfs/ulvonfs.h"
#include "network/nfs/ulvonfsfilefactory.h"
#include "network/nfs/ulvonfsqtadapter.h"
#include "network/player/filetransfercontroller.h"

#include <QByteArrayList>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QStringList>

#include <vector>

namespace netpeer
{

class FileService : public QObject
{
public:
    // `driveRoot`: the folder of "--drive-model" (empty: none); the
    // controller's node goes under `client`.
    FileService(const ulvo::refptr<ulvoNetworkExchange::AbstractNetwork>& network, const QString& name,
        const QStringList& shares, const QString& driveRoot, StateNode* client, StateMap* map);
    ~FileService() override;

    // True when the command was one of the file service's.
    bool command(const QList<QByteArray>& words);

private:
    void onHostsChanged();
    void list(const QString& url);
    void printListing(const QString& url);
    void stat(const QString& url);
    void send(const QByteArray& uuid, const QByteArray& hex);
    // The opened file of a URL (kept), or null.
    ulvo::refptr<ulvoNfsFile> openFile(const QString& url);
    bool fileCommand(const QByteArray& verb, const QList<QByteArray>& words);
    bool qtCommand(const QByteArray& verb, const QList<QByteArray>& words);

    // The program's factory: served files and peers' files (the service
    // holds it weakly).
    const std::shared_ptr<ulvoNfsFileFactory> m_factory;
    ulvo::refptr<ulvoNfs> m_nfs;
    // The Qt file engines: the controller's with a drive model, else one of its own.
    std::unique_ptr<ulvoNfsQtAdapter> m_qtAdapter;
    std::shared_ptr<QAbstractItemModel> m_drives;
    ulvo::refptr<FileTransferController> m_fileTransfer;
    // The names printed per peer, so that each change is printed once.
    QHash<QUuid, QString> m_names;
    QSet<const ulvoNfsHost*> m_followed;
    // The listings followed, by the URL given, and what was printed of each.
    QHash<QString, ulvo::refptr<ulvoNfsDirectory>> m_listings;
    QHash<QString, QStringList> m_printed;
    QHash<QString, ulvo::refptr<ulvoNfsFile>> m_files;
    // Connections from the service's objects (the service, its peers and
    // folders), cut first when this goes.
    std::vector<QMetaObject::Connection> m_connections;
};

} // namespace netpeer
