#include "library/librarycontrol/networkshares.h"

#include "network/nfs/ulvonfs.h"
#include "network/nfs/ulvonfshost.h"
#include "network/nfs/ulvonfsobject.h"

#include <QDir>
#include <QLoggingCategory>
#include <QUrl>

namespace
{

Q_LOGGING_CATEGORY(log_network_drives, "ulvo.vantor.database.model")

constexpr const char* kScanFunction = "QList<HostInfo> DeviceModel::internalUpdateNetworkDrives()";

} // namespace

NfsNetworkShares::NfsNetworkShares(const ulvo::refptr<ulvoNfs>& nfs)
    : m_nfs(nfs.get())
{
}

NfsNetworkShares::~NfsNetworkShares()
{
    {
        const std::lock_guard<std::mutex> lock(m_watchMutex);
        for (const Watched& watched : m_hosts)
            QObject::disconnect(watched.connection);
    }
    const std::lock_guard<std::mutex> lock(m_shareWatches->mutex);
    for (const Watched& watched : m_shareWatches->shares)
        QObject::disconnect(watched.connection);
    m_shareWatches->shares.clear();
}

void NfsNetworkShares::setWatch(Watch watch)
{
    const std::lock_guard<std::mutex> lock(m_watchMutex);
    m_watch = std::move(watch);
}

void NfsNetworkShares::watchHosts(const QStringList& rootUrls)
{
    const std::lock_guard<std::mutex> lock(m_watchMutex);
    for (auto it = m_hosts.begin(); it != m_hosts.end();) {
        if (rootUrls.contains(it.key())) {
            ++it;
            continue;
        }
        QObject::disconnect(it->connection);
        it = m_hosts.erase(it);
    }
    for (const QString& url : rootUrls) {
        const ulvo::refptr<ulvoNfsDirectory> directory = m_reached.value(url);
        if (!directory || m_hosts.contains(url) || !m_watch.changed)
            continue;
        m_hosts.insert(
            url, { directory, QObject::connect(directory.get(), &ulvoNfsDirectory::changed, m_watch.changed) });
    }
    m_reached.clear();
}

void NfsNetworkShares::watchShare(const QString& shareUrl, const ulvo::refptr<ulvoNfsDirectory>& directory)
{
    std::function<void(const QString&)> unavailable;
    {
        const std::lock_guard<std::mutex> lock(m_watchMutex);
        unavailable = m_watch.unavailable;
    }
    if (!unavailable)
        return;
    const std::lock_guard<std::mutex> lock(m_shareWatches->mutex);
    if (m_shareWatches->shares.contains(shareUrl))
        return;
    const std::weak_ptr<ShareWatches> weak = m_shareWatches;
    const QMetaObject::Connection connection = QObject::connect(directory.get(), &ulvoNfsDirectory::unavailable,
        [weak, shareUrl, unavailable](const ulvo::refptr<ulvoNfsDirectory>&) {
            const std::shared_ptr<ShareWatches> watches = weak.lock();
            if (!watches)
                return;
            {
                // A later scan that reaches the share watches it anew.
                const std::lock_guard<std::mutex> lock(watches->mutex);
                const auto found = watches->shares.find(shareUrl);
                if (found == watches->shares.end())
                    return;
                QObject::disconnect(found->connection);
                watches->shares.erase(found);
            }
            unavailable(shareUrl);
        });
    m_shareWatches->shares.insert(shareUrl, { directory, connection });
}

QVector<NetworkShares::Host> NfsNetworkShares::hosts() const
{
    QVector<Host> hosts;
    const ulvo::refptr<ulvoNfs> nfs = m_nfs.lock();
    if (!nfs)
        return hosts;
    for (const ulvo::refptr<ulvoNfsHost>& host : nfs->getHosts())
        if (host)
            hosts.append({ host->getRootUrl().toString(), host->name() });
    return hosts;
}

NetworkShares::Answer NfsNetworkShares::shares(const QString& rootUrl, int waitMs, QStringList& names)
{
    const ulvo::refptr<ulvoNfs> nfs = m_nfs.lock();
    const ulvo::refptr<ulvoNfsDirectory> directory = nfs ? nfs->getDirectory(QUrl(rootUrl)) : nullptr;
    if (!directory)
        return Answer::Missing;
    {
        const std::lock_guard<std::mutex> lock(m_watchMutex);
        m_reached.insert(rootUrl, directory);
    }
    if (!directory->waitForData(waitMs))
        return Answer::TimedOut;
    bool ok = false;
    names = directory->entryList(QDir::Dirs, ok);
    return Answer::Ready;
}

NetworkShares::Answer NfsNetworkShares::share(const QString& shareUrl, int waitMs, bool& writable)
{
    const ulvo::refptr<ulvoNfs> nfs = m_nfs.lock();
    const ulvo::refptr<ulvoNfsDirectory> directory = nfs ? nfs->getDirectory(QUrl(shareUrl)) : nullptr;
    if (!directory)
        return Answer::Missing;
    watchShare(shareUrl, directory);
    if (!directory->waitForData(waitMs))
        return Answer::TimedOut;
    writable = directory->isWritable();
    return Answer::Ready;
}

namespace NetworkScan
{

bool isSafeShareName(const QString& name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
        && !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

Result scan(NetworkShares& shares)
{
    Result result;
    QStringList reached;
    for (const NetworkShares::Host& host : shares.hosts()) {
        QStringList names;
        switch (shares.shares(host.rootUrl, kWaitMs, names)) {
        case NetworkShares::Answer::Missing:
            qCWarning(log_network_drives) << kScanFunction << "unable to get hostDirectory for" << host.rootUrl;
            continue;
        case NetworkShares::Answer::TimedOut:
            result.retry = true;
            reached.append(host.rootUrl);
            qCWarning(log_network_drives) << kScanFunction << "HostDirectory waitForData" << host.rootUrl << "timeout";
            continue;
        case NetworkShares::Answer::Ready:
            break;
        }
        reached.append(host.rootUrl);
        HostDrives drives { host, {} };
        for (const QString& name : names) {
            if (!isSafeShareName(name)) {
                qCWarning(log_network_drives) << "A player's share name is ignored:" << name << "of" << host.rootUrl;
                continue;
            }
            bool writable = false;
            const NetworkShares::Answer answer
                = shares.share(host.rootUrl + QLatin1Char('/') + name, kWaitMs, writable);
            if (answer == NetworkShares::Answer::Missing)
                continue;
            if (answer == NetworkShares::Answer::TimedOut)
                result.retry = true;
            drives.drives.append({ name, answer == NetworkShares::Answer::Ready && !writable });
        }
        result.hosts.append(drives);
    }
    shares.watchHosts(reached);
    return result;
}

} // namespace NetworkScan
