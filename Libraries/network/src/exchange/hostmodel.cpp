#include "network/exchange/hostmodel.h"

#include "network/discovery/discoverer.h"

namespace ulvoNetworkExchange
{

int getIndex(const QList<ulvo::weakptr<ulvoDiscoverer::Host>>& list, const QUuid& uuid)
{
    for (int i = 0; i < list.size(); ++i) {
        const ulvo::refptr<ulvoDiscoverer::Host> host = list.at(i).lock();
        if (host && host->getUuid() == uuid)
            return i;
    }
    return list.size();
}

const QHash<int, QByteArray> HostModel::kExtendedHostRoleNames = HostModel::createExtendedHostRoleNames();

QHash<int, QByteArray> HostModel::createExtendedHostRoleNames()
{
    QHash<int, QByteArray> names = ulvoDiscoverer::HostModel::createHostRoleNames();
    names.insert(kConnectedRole, "connected");
    names.insert(kPingRole, "ping");
    names.insert(kIsServerRole, "isServer");
    names.insert(kCurrentConnectionRole, "currentConnection");
    names.insert(kNumberOfDirectorySocketsRole, "numberOfDirectorySockets");
    names.insert(kHostServicesRole, "hostServices");
    return names;
}

HostModel::HostModel() = default;

HostModel::HostModel(ulvo::refptr<AbstractNetwork> network)
    : ulvoDiscoverer::HostModel(network ? network->getDiscoverer().lock().get() : nullptr)
{
    // Held by reference count: no Qt parent may delete it as well.
    setParent(nullptr);
    if (!network)
        return;
    if (const ulvo::refptr<ulvoDiscoverer::AbstractDiscoverer> discoverer = network->getDiscoverer().lock())
        m_localUuid = discoverer->getUuid();
    connect(network.get(), &AbstractNetwork::hostAdded, this, &HostModel::onHostAdded);
    connect(network.get(), &AbstractNetwork::hostRemoved, this, &HostModel::onHostRemoved);
    for (const ulvo::refptr<Host>& host : network->getHosts()) {
        if (m_exchangeHosts.contains(host))
            continue;
        connectHost(host);
        m_exchangeHosts.append(host);
    }
}

HostModel::~HostModel() = default;

void HostModel::connectHost(const ulvo::refptr<Host>& host)
{
    connect(host.get(), &Host::isConnectedChanged, this, &HostModel::onConnectedChanged);
    connect(host.get(), &Host::pingChanged, this, &HostModel::onPingChanged);
    connect(host.get(), &Host::servicesChanged, this, &HostModel::onServicesChanged);
    connect(host.get(), &Host::numberOfDirectorySocketsChanged, this, &HostModel::onNumberOfDirectorySocketsChanged);
}

void HostModel::onHostAdded(ulvo::refptr<Host> host)
{
    if (!host || m_exchangeHosts.contains(host))
        return;
    beginResetModel();
    connectHost(host);
    m_exchangeHosts.append(host);
    endResetModel();
}

void HostModel::onHostRemoved(ulvo::refptr<Host> host)
{
    beginResetModel();
    if (host)
        disconnect(host.get(), nullptr, this, nullptr);
    m_exchangeHosts.removeOne(host);
    endResetModel();
}

void HostModel::announceChange(const ulvo::refptr<Host>& host, int role)
{
    if (!host)
        return;
    const int row = getIndex(m_hosts, host->getUuid());
    if (row >= m_hosts.size())
        return;
    const QModelIndex changed = createIndex(row, 0);
    emit dataChanged(changed, changed, { role });
}

void HostModel::onConnectedChanged(ulvo::refptr<Host> host)
{
    announceChange(host, kConnectedRole);
}

void HostModel::onPingChanged(ulvo::refptr<Host> host)
{
    announceChange(host, kPingRole);
}

void HostModel::onNumberOfDirectorySocketsChanged(ulvo::refptr<Host> host)
{
    announceChange(host, kNumberOfDirectorySocketsRole);
}

void HostModel::onServicesChanged(ulvo::refptr<Host> host)
{
    announceChange(host, kHostServicesRole);
}

QVariant HostModel::data(const QModelIndex& index, int role) const
{
    if (role < kConnectedRole)
        return ulvoDiscoverer::HostModel::data(index, role);
    if (index.row() < 0 || index.column() < 0 || !index.model() || index.row() >= m_hosts.size())
        return QVariant();
    const ulvo::refptr<ulvoDiscoverer::Host> record = m_hosts.at(index.row()).lock();
    if (!record)
        return QVariant();
    ulvo::refptr<Host> host;
    for (const ulvo::refptr<Host>& candidate : m_exchangeHosts) {
        if (candidate->getUuid() == record->getUuid()) {
            host = candidate;
            break;
        }
    }
    if (!host)
        return QVariant();

    switch (role) {
    case kConnectedRole:
        return host->isConnected();
    case kPingRole:
        return QString::number(double(host->getPing()) / 1000000.0, 'f', 2);
    case kIsServerRole:
        return m_localUuid < host->getUuid();
    case kCurrentConnectionRole: {
        const QPair<QHostAddress, QHostAddress> connection = host->getLowestPingConnection();
        return QStringLiteral("%1 => %2").arg(connection.first.toString(), connection.second.toString());
    }
    case kNumberOfDirectorySocketsRole:
        return host->numberOfDirectorySockets();
    case kHostServicesRole:
        return host->getServiceList().join(QLatin1Char(','));
    case kServiceListRole:
        return host->getServiceList();
    default:
        return QVariant();
    }
}

QHash<int, QByteArray> HostModel::roleNames() const
{
    return kExtendedHostRoleNames;
}

ServiceFilteredHostModel::ServiceFilteredHostModel()
{
    setDynamicSortFilter(true);
    sort(0, Qt::AscendingOrder);
}

void ServiceFilteredHostModel::setSourceModel(QAbstractItemModel* model)
{
    if (!qobject_cast<HostModel*>(model))
        return;
    QSortFilterProxyModel::setSourceModel(model);
    sort(0, Qt::AscendingOrder);
}

void ServiceFilteredHostModel::setRequiredServices(const QStringList& services)
{
    beginResetModel();
    m_requiredServices = services;
    invalidateFilter();
    endResetModel();
    emit requiredServicesChanged(services);
}

void ServiceFilteredHostModel::setSortingData(const QVariantMap& data)
{
    if (data == m_sortingData)
        return;
    m_sortingData = data;
    invalidate();
    sort(0, Qt::AscendingOrder);
}

bool ServiceFilteredHostModel::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const
{
    const QAbstractItemModel* source = sourceModel();
    if (!source)
        return false;
    const QVariant services = source->index(sourceRow, 0, sourceParent).data(HostModel::kServiceListRole);
    if (!services.canConvert<QStringList>())
        return false;
    const QStringList offered = services.toStringList();
    for (const QString& required : m_requiredServices) {
        if (!offered.contains(required, Qt::CaseSensitive))
            return false;
    }
    return true;
}

bool ServiceFilteredHostModel::lessThan(const QModelIndex& left, const QModelIndex& right) const
{
    const QString a = left.model() ? left.data(ulvoDiscoverer::HostModel::kUuidRole).toString() : QString();
    const QString b = right.model() ? right.data(ulvoDiscoverer::HostModel::kUuidRole).toString() : QString();
    return a < b;
}

} // namespace ulvoNetworkExchange
