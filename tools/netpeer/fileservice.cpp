#include "fileservice.h"

#include "database.h"
#include "drivemodel.h"
#include "output.h"

#include "network/nfs/nfsmessagejson.h"
#include "network/nfs/ulvonfsrootdirectory.h"
#include "network/player/networkpreferences.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

namespace netpeer
{

namespace
{

// The waits of a command on the main thread end after this.
constexpr int kWaitMs = 10000;

} // namespace

FileService::FileService(const ulvo::refptr<ulvoNetworkExchange::AbstractNetwork>& network, const QString& name,
    const QStringList& shares, const QString& driveRoot, StateNode* client, StateMap* map)
    : m_factory(std::make_shared<ulvoNfsFileFactory>(false))
    , m_nfs(ulvoNfs::create(network, m_factory))
{
    m_factory->setNfs(m_nfs);
    if (driveRoot.isEmpty())
        m_qtAdapter = std::make_unique<ulvoNfsQtAdapter>(m_nfs, m_factory);
    else
        m_fileTransfer = ulvo::refptr<FileTransferController>(
            new FileTransferController(m_nfs, m_factory, client, map, NetworkPreferences(map)));
    m_connections.push_back(
        connect(m_nfs.get(), &ulvoNfs::hostsChanged, this, &FileService::onHostsChanged, Qt::QueuedConnection));
    m_connections.push_back(connect(
        m_nfs.get(), &ulvoNfs::unclaimedMessage, this,
        [](ulvoNfsHost* host, const ulvoNfsMessages::Message& message) {
            const QByteArray uuid = host ? uuidText(host->uuid()) : QByteArray("-");
            print("nfsmsg " + uuid + ' ' + stamp() + ' '
                + QJsonDocument(ulvoNfsMessages::toJson(message)).toJson(QJsonDocument::Compact));
        },
        Qt::QueuedConnection));
    m_connections.push_back(connect(
        m_nfs.get(), &ulvoNfs::fileChanged, this,
        [](const QString& path) { print("nfschanged - " + stamp() + ' ' + plain(path)); }, Qt::QueuedConnection));
    m_nfs->setHostName(name);
    for (const QString& share : shares) {
        const int colon = share.lastIndexOf(QLatin1Char(':'));
        const QString folder = QFileInfo(share.left(colon)).absoluteFilePath();
        m_nfs->mountDirectory(
            QUrl::fromLocalFile(folder), share.mid(colon + 1), ulvoNfsRootDirectory::volumeFileSizeLimit(folder));
    }
    if (m_fileTransfer) {
        m_drives = std::make_shared<FolderDriveModel>(driveRoot);
        m_fileTransfer->setDeviceModel(m_drives);
    }
}

FileService::~FileService()
{
    // Cut here, before the service goes: its objects go on the network
    // thread, and Qt's own cutting of these at this object's end would
    // meet them there.
    for (const QMetaObject::Connection& connection : m_connections)
        disconnect(connection);
    m_connections.clear();
    m_qtAdapter.reset();
    m_fileTransfer = {};
    m_drives.reset();
    m_files.clear();
    m_listings.clear();
    m_factory->setNfs(nullptr);
    m_nfs.reset();
}

bool FileService::command(const QList<QByteArray>& words)
{
    const QByteArray verb = words.value(0);
    if (verb == "nfs-name" && words.size() >= 2) {
        m_nfs->setHostName(QString::fromUtf8(words.mid(1).join(' ')));
    } else if (verb == "nfs-hosts") {
        for (const ulvo::refptr<ulvoNfsHost>& peer : m_nfs->getHosts())
            print("nfshost " + uuidText(peer->uuid()) + ' ' + stamp() + ' ' + plain(peer->name()));
    } else if (verb == "nfs-ls" && words.size() == 2) {
        list(QString::fromUtf8(words.at(1)));
    } else if (verb == "nfs-stat" && words.size() == 2) {
        stat(QString::fromUtf8(words.at(1)));
    } else if (verb == "nfs-send" && words.size() == 3) {
        send(words.at(1), words.at(2));
    } else if (verb == "sql-insert" && (words.size() == 4 || words.size() == 5)) {
        const bool ok
            = insertRows(m_factory, words.at(1), words.at(2).toInt(), words.at(3).toInt(), words.value(4, "0").toInt());
        print("done " + verb + ' ' + stamp() + (ok ? " ok" : " failed"));
    } else if (verb.startsWith("qt-") && words.size() >= 2) {
        const bool ok = qtCommand(verb, words);
        print("done " + verb + ' ' + stamp() + (ok ? " ok" : " failed"));
    } else if (verb.startsWith("nfs-") && words.size() >= 2) {
        const bool ok = fileCommand(verb, words);
        print("done " + verb + ' ' + stamp() + (ok ? " ok" : " failed"));
    } else {
        return false;
    }
    return true;
}

ulvo::refptr<ulvoNfsFile> FileService::openFile(const QString& url)
{
    ulvo::refptr<ulvoNfsFile> file = m_files.value(url);
    if (!file || file->isUnavailable()) {
        ulvo::refptr<ulvoNfsHost> peer;
        file = m_nfs->parseUrl(url, peer) ? m_nfs->getFile(QUrl(ulvoNfs::normalizePath(url))) : nullptr;
        if (!file)
            return nullptr;
        m_files.insert(url, file);
    }
    return file->waitForOpen(kWaitMs) == ulvoNfsFile::Open ? file : nullptr;
}

bool FileService::fileCommand(const QByteArray& verb, const QList<QByteArray>& words)
{
    const QString url = QString::fromUtf8(words.at(1));
    const ulvo::refptr<ulvoNfsFile> file = openFile(url);
    if (!file) {
        print("unavailable " + url.toUtf8() + ' ' + stamp());
        return false;
    }
    if (verb == "nfs-cat" && words.size() == 3) {
        QFile out(QString::fromUtf8(words.at(2)));
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        const std::uint64_t requestsBefore = file->dataRequestsSent();
        QByteArray chunk(1 << 16, Qt::Uninitialized);
        std::uint64_t offset = 0;
        for (;;) {
            const std::int64_t got = file->read(offset, chunk.data(), chunk.size());
            if (got < 0)
                return false;
            if (got == 0)
                break;
            if (out.write(chunk.constData(), got) != got)
                return false;
            offset += std::uint64_t(got);
        }
        print("cat " + url.toUtf8() + ' ' + stamp() + ' ' + QByteArray::number(qulonglong(offset)) + ' '
            + QByteArray::number(qulonglong(file->dataRequestsSent() - requestsBefore)));
        return true;
    }
    if (verb == "nfs-write" && words.size() == 4) {
        const QByteArray bytes = QByteArray::fromHex(words.at(3));
        return file->write(words.at(2).toULongLong(), bytes.constData(), bytes.size()) == bytes.size();
    }
    if (verb == "nfs-sync")
        return file->sync() == 0;
    if (verb == "nfs-truncate" && words.size() == 3)
        return file->truncate(words.at(2).toLongLong());
    if (verb == "nfs-delete")
        return file->deleteFile();
    if (verb == "nfs-lock" && words.size() == 3) {
        const int level = words.at(2).toInt();
        if (level < 0 || level > 3)
            return false;
        const ulvoFileLock::LockResult result = file->lock(ulvoFileLock::Level(level));
        const QByteArray name = ulvoFileLock::text(result);
        print("lock " + url.toUtf8() + ' ' + stamp() + ' ' + name.mid(name.lastIndexOf(':') + 1));
        return result == ulvoFileLock::LockResult::SUCCESS;
    }
    return false;
}

bool FileService::qtCommand(const QByteArray& verb, const QList<QByteArray>& words)
{
    const QString path = QString::fromUtf8(words.at(1));
    if (verb == "qt-ls" && words.size() == 2) {
        QDirIterator entries(path, QDir::AllEntries | QDir::Hidden | QDir::System);
        while (entries.hasNext()) {
            entries.next();
            print("qtentry " + path.toUtf8() + ' ' + stamp() + ' ' + plain(entries.fileName()));
        }
        return true;
    }
    if (verb == "qt-stat" && words.size() == 2) {
        const QFileInfo info(path);
        const QJsonObject json { { "exists", info.exists() }, { "isDir", info.isDir() }, { "size", info.size() } };
        print("qtinfo " + path.toUtf8() + ' ' + stamp() + ' ' + QJsonDocument(json).toJson(QJsonDocument::Compact));
        return info.exists();
    }
    if (verb == "qt-cat" && words.size() == 3) {
        QFile in(path);
        QFile out(QString::fromUtf8(words.at(2)));
        if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        const QByteArray all = in.readAll();
        return out.write(all) == all.size() && all.size() == in.size();
    }
    if (verb == "qt-change" && words.size() == 2) {
        const QJsonObject json { { "remove", QFile::remove(path) },
            { "rename", QFile::rename(path, path + QStringLiteral(".moved")) },
            { "mkdir", QDir(path).mkdir(QStringLiteral("new")) } };
        print("qtchange " + path.toUtf8() + ' ' + stamp() + ' ' + QJsonDocument(json).toJson(QJsonDocument::Compact));
        return true;
    }
    return false;
}

void FileService::onHostsChanged()
{
    const QVector<ulvo::refptr<ulvoNfsHost>> peers = m_nfs->getHosts();
    print("nfshosts - " + stamp() + ' ' + QByteArray::number(peers.size()));
    for (const ulvo::refptr<ulvoNfsHost>& peer : peers) {
        const QUuid uuid = peer->uuid();
        auto show = [this, uuid](const QString& name) {
            if (name.isEmpty() || m_names.value(uuid) == name)
                return;
            m_names.insert(uuid, name);
            print("nfsname " + uuidText(uuid) + ' ' + stamp() + ' ' + plain(name));
        };
        if (!m_followed.contains(peer.get())) {
            m_followed.insert(peer.get());
            m_connections.push_back(connect(
                peer.get(), &ulvoNfsHost::nameChanged, this, [show](const QUrl&, const QString& name) { show(name); },
                Qt::QueuedConnection));
        }
        // A name that came before the connection above.
        show(peer->name());
    }
}

void FileService::list(const QString& url)
{
    ulvo::refptr<ulvoNfsHost> peer;
    const bool named = url == QLatin1String("net:") || m_nfs->parseUrl(url, peer);
    const ulvo::refptr<ulvoNfsDirectory> directory
        = named ? m_nfs->getDirectory(QUrl(ulvoNfs::normalizePath(url))) : ulvo::refptr<ulvoNfsDirectory>();
    if (!directory) {
        print("unavailable " + url.toUtf8() + ' ' + stamp());
        return;
    }
    print("nfsobject " + url.toUtf8() + ' ' + stamp() + ' ' + QByteArray::number(directory->id()));
    if (m_listings.value(url) != directory) {
        m_listings.insert(url, directory);
        m_printed.remove(url);
        m_connections.push_back(connect(
            directory.get(), &ulvoNfsDirectory::finished, this, [this, url] { printListing(url); },
            Qt::QueuedConnection));
        m_connections.push_back(connect(
            directory.get(), &ulvoNfsDirectory::unavailable, this,
            [this, url] {
                print("unavailable " + url.toUtf8() + ' ' + stamp());
                m_listings.remove(url);
                m_printed.remove(url);
            },
            Qt::QueuedConnection));
    }
    if (directory->waitForData(kWaitMs))
        printListing(url);
    else if (directory->isUnavailable())
        print("unavailable " + url.toUtf8() + ' ' + stamp());
}

void FileService::printListing(const QString& url)
{
    const ulvo::refptr<ulvoNfsDirectory> directory = m_listings.value(url);
    if (!directory || directory->isUnavailable())
        return;
    bool complete = false;
    QStringList names;
    for (const QString& folder : directory->entryList(QDir::Dirs, complete))
        names.append(folder + QLatin1Char('/'));
    names += directory->entryList(QDir::Files, complete);
    if (!complete || (m_printed.contains(url) && m_printed.value(url) == names))
        return;
    m_printed.insert(url, names);
    const QByteArray at = ' ' + stamp() + ' ';
    for (const QString& name : names)
        print("entry " + url.toUtf8() + at + plain(name));
    print("listed " + url.toUtf8() + at + QByteArray::number(names.size()));
}

void FileService::stat(const QString& url)
{
    ulvo::refptr<ulvoNfsHost> peer;
    const ulvo::refptr<ulvoNfsInfo> info
        = m_nfs->parseUrl(url, peer) ? m_nfs->getInfo(QUrl(ulvoNfs::normalizePath(url))) : ulvo::refptr<ulvoNfsInfo>();
    if (!info || !info->waitForInfo(kWaitMs)) {
        print("unavailable " + url.toUtf8() + ' ' + stamp());
        return;
    }
    const ulvoNfsMessages::Message answer = info->info();
    const QJsonObject json { { "exists", answer.exists }, { "isDir", answer.isDir }, { "size", answer.size },
        { "flags", answer.flags } };
    print("info " + url.toUtf8() + ' ' + stamp() + ' ' + QJsonDocument(json).toJson(QJsonDocument::Compact));
}

void FileService::send(const QByteArray& uuid, const QByteArray& hex)
{
    const QUuid wanted(QString::fromLatin1(uuid));
    for (const ulvo::refptr<ulvoNfsHost>& peer : m_nfs->getHosts()) {
        if (peer->uuid() != wanted)
            continue;
        const ulvo::refptr<ulvoNetworkExchange::Host> host = peer->exchangeHost();
        const ulvo::refptr<ulvoNetworkExchange::Service> service = host
            ? host->getService(QLatin1String(ulvoNfsHost::kServiceName)).lock()
            : ulvo::refptr<ulvoNetworkExchange::Service>();
        if (service)
            service->writePacketNonBlocking(QByteArray::fromHex(hex));
        print(QByteArray(service ? "sent " : "unsent ") + uuidText(wanted) + ' ' + stamp());
        return;
    }
    print("unsent " + uuidText(wanted) + ' ' + stamp());
}

} // namespace netpeer
