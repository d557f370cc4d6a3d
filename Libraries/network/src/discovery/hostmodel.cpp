#include "network/discovery/hostmodel.h"

#include "network/discovery/discoverer.h"

#include <QHostAddress>
#include <QVariant>

#include <algorithm>
#include <vector>

namespace ulvoDiscoverer
{

HostList::const_iterator getHost(const HostList& list, const QObject* host)
{
    return std::find_if(list.cbegin(), list.cend(), [host](const ulvo::weakptr<Host>& entry) {
        const ulvo::refptr<Host> existing = entry.lock();
        return existing && static_cast<const QObject*>(existing.get()) == host;
    });
}

int getIndex(const HostList& list, const QObject* host)
{
    return int(getHost(list, host) - list.cbegin());
}

const QHash<int, QByteArray> HostModel::kHostRoleNames = HostModel::createHostRoleNames();

QHash<int, QByteArray> HostModel::createHostRoleNames()
{
    return {
        { kAddressesRole, "addresses" },
        { kAddressesStringRole, "addressesString" },
        { kAddressRole, "address" },
        { kAddressStringRole, "addressString" },
        { kNameRole, "name" },
        { kUuidRole, "uuid" },
        { kAppVersionRole, "appVersion" },
        { kAppIdRole, "appId" },
    };
}

HostModel::HostModel() = default;

HostModel::HostModel(AbstractDiscoverer* discoverer)
    : QAbstractItemModel(discoverer)
    , m_discoverer(discoverer)
{
    if (!m_discoverer)
        return;
    connect(m_discoverer, &AbstractDiscoverer::hostAdded, this, &HostModel::onHostAdded);
    connect(m_discoverer, &AbstractDiscoverer::hostRemoved, this, &HostModel::onHostRemoved);
    initializeHostList();
}

HostModel::~HostModel() = default;

void HostModel::sortHosts(HostList& list)
{
    // The keys are taken once: a host that goes away during the sort must
    // not change the order under the sort's feet.
    struct Key {
        bool exists;
        QString name;
        ulvo::weakptr<Host> entry;
    };
    std::vector<Key> keys;
    keys.reserve(std::size_t(list.size()));
    for (const ulvo::weakptr<Host>& entry : list) {
        const ulvo::refptr<Host> host = entry.lock();
        keys.push_back({ bool(host), host ? host->getName() : QString(), entry });
    }
    std::sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) {
        if (!a.exists)
            return false;
        return !b.exists || a.name < b.name;
    });
    list.clear();
    for (Key& key : keys)
        list.append(std::move(key.entry));
}

void HostModel::initializeHostList()
{
    HostList hosts = m_discoverer->getHosts();
    sortHosts(hosts);
    m_hosts = hosts;
    for (const ulvo::weakptr<Host>& entry : m_hosts) {
        if (const ulvo::refptr<Host> host = entry.lock())
            connectHost(host.get());
    }
}

void HostModel::connectHost(Host* host)
{
    connect(host, &Host::addressesChanged, this, &HostModel::onHostAddressesChanged, Qt::UniqueConnection);
    connect(host, &Host::nameChanged, this, &HostModel::onHostNameChanged, Qt::UniqueConnection);
}

int HostModel::rowCount(const QModelIndex& parent) const
{
    // A flat model: rows have no children, or views would descend forever.
    return parent.isValid() ? 0 : m_hosts.size();
}

int HostModel::columnCount(const QModelIndex& parent) const
{
    if (parent.isValid())
        return 0;
    int columns = 0;
    for (const ulvo::weakptr<Host>& entry : m_hosts) {
        if (const ulvo::refptr<Host> host = entry.lock())
            columns = std::max(columns, host->getAddresses().size());
    }
    return columns;
}

QModelIndex HostModel::index(int row, int column, const QModelIndex& parent) const
{
    if (!hasIndex(row, column, parent))
        return QModelIndex();
    const ulvo::refptr<Host> host = m_hosts.at(row).lock();
    return host ? createIndex(row, column, host.get()) : QModelIndex();
}

QModelIndex HostModel::parent(const QModelIndex&) const
{
    return QModelIndex();
}

QVariant HostModel::data(const QModelIndex& index, int role) const
{
    if (index.row() < 0 || index.column() < 0 || !index.model() || index.row() >= m_hosts.size())
        return QVariant();
    const ulvo::refptr<Host> host = m_hosts.at(index.row()).lock();
    if (!host)
        return QVariant();

    switch (role) {
    case kAddressesRole:
        return QVariant::fromValue(host->getAddresses());
    case kAddressesStringRole:
        return host->getAddressStrings().join(QLatin1Char(','));
    case kAddressRole: {
        const QList<QHostAddress> addresses = host->getAddresses();
        return QVariant::fromValue(index.column() < addresses.size() ? addresses.at(index.column()) : QHostAddress());
    }
    case kAddressStringRole: {
        const QStringList addresses = host->getAddressStrings();
        return index.column() < addresses.size() ? addresses.at(index.column()) : QString();
    }
    case kNameRole:
        return host->getName();
    case kUuidRole:
        return host->getUuidString();
    case kAppVersionRole:
        return host->getAppVersion();
    case kAppIdRole:
        return host->getAppId();
    default:
        return QVariant();
    }
}

QHash<int, QByteArray> HostModel::roleNames() const
{
    return kHostRoleNames;
}

void HostModel::onHostAdded(ulvo::refptr<Host> host)
{
    if (!m_discoverer || !host || !host->isAvailable() || getIndex(m_hosts, host.get()) < m_hosts.size())
        return;
    // One row per notification, at the host's sorted place among the rows
    // listed so far: hosts whose own notification is still on its way get
    // theirs when it arrives, so views always see rows and signals agree.
    const QString name = host->getName();
    int row = 0;
    for (; row < m_hosts.size(); ++row) {
        const ulvo::refptr<Host> listed = m_hosts.at(row).lock();
        if (!listed || name < listed->getName())
            break;
    }
    connectHost(host.get());
    beginInsertRows(QModelIndex(), row, row);
    m_hosts.insert(row, ulvo::weakptr<Host>(host));
    endInsertRows();
}

void HostModel::onHostRemoved(ulvo::refptr<Host> host)
{
    if (!host)
        return;
    const int row = getIndex(m_hosts, host.get());
    if (row >= m_hosts.size())
        return;
    disconnect(host.get(), nullptr, this, nullptr);
    beginRemoveRows(QModelIndex(), row, row);
    m_hosts.removeAt(row);
    endRemoveRows();
}

void HostModel::onHostAddressesChanged()
{
    announceChange(kAddressesRole);
}

void HostModel::onHostNameChanged()
{
    announceChange(kNameRole);
}

void HostModel::announceChange(int role)
{
    const int row = getIndex(m_hosts, sender());
    if (row >= m_hosts.size())
        return;
    const QModelIndex changed = createIndex(row, 0);
    emit dataChanged(changed, changed, { role });
}

} // namespace ulvoDiscoverer
