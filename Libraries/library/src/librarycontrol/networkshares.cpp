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
    for (const NetworkShares::Host& host : shares.hosts()) {
        QStringList names;
        switch (shares.shares(host.rootUrl, kWaitMs, names)) {
        case NetworkShares::Answer::Missing:
            qCWarning(log_network_drives) << kScanFunction << "unable to get hostDirectory for" << host.rootUrl;
            continue;
        case NetworkShares::Answer::TimedOut:
            result.retry = true;
            qCWarning(log_network_drives) << kScanFunction << "HostDirectory waitForData" << host.rootUrl << "timeout";
            continue;
        case NetworkShares::Answer::Ready:
            break;
        }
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
    return result;
}

} // namespace NetworkScan
