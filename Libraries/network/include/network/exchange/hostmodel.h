#pragma once
// The peers of the local network for the interface. HostModel extends the
// discoverer's host model (one row per discovered host) with the state of the
// matching exchange host: connection, ping, which side is the server, the
// connection in use, the directory sockets and the offered services.
// ServiceFilteredHostModel ("ServiceFilteredHostModel" in the QML module
// "Network" 1.0) keeps the hosts that offer a set of services, ordered by uuid.
//
// Both live on the interface thread. Names are shown as peers send them:
// views present them as plain text.

#include "network/discovery/hostmodel.h"
#include "network/exchange/host.h"
#include "network/exchange/network.h"

#include <QHash>
#include <QList>
#include <QSortFilterProxyModel>
#include <QStringList>
#include <QUuid>
#include <QVariantMap>

namespace ulvoNetworkExchange
{

// The position of the first live host of `list` whose uuid is `uuid`; the
// list's size when there is none (hosts gone count as positions).
int getIndex(const QList<ulvo::weakptr<ulvoDiscoverer::Host>>& list, const QUuid& uuid);

class HostModel : public ulvoDiscoverer::HostModel
{
    Q_OBJECT
public:
    enum ExtendedRole {
        kConnectedRole = ulvoDiscoverer::HostModel::kFirstFreeRole, // "connected": bool
        kPingRole, // "ping": milliseconds with two decimals
        kIsServerRole, // "isServer": this system's uuid is the smaller
        kCurrentConnectionRole, // "currentConnection": "<local> => <remote>"
        kNumberOfDirectorySocketsRole, // "numberOfDirectorySockets"
        kHostServicesRole, // "hostServices": "a,b"
        kServiceListRole, // no name: QStringList, read by the filter model
    };

    // An empty model (for QML).
    HostModel();
    // The network's discovered hosts with their exchange state.
    explicit HostModel(ulvo::refptr<AbstractNetwork> network);
    ~HostModel() override;

    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    static QHash<int, QByteArray> createExtendedHostRoleNames();
    static const QHash<int, QByteArray> kExtendedHostRoleNames;

private slots:
    void onConnectedChanged(ulvo::refptr<ulvoNetworkExchange::Host> host);
    void onPingChanged(ulvo::refptr<ulvoNetworkExchange::Host> host);
    void onHostAdded(ulvo::refptr<ulvoNetworkExchange::Host> host);
    void onHostRemoved(ulvo::refptr<ulvoNetworkExchange::Host> host);
    void onNumberOfDirectorySocketsChanged(ulvo::refptr<ulvoNetworkExchange::Host> host);
    void onServicesChanged(ulvo::refptr<ulvoNetworkExchange::Host> host);

private:
    void connectHost(const ulvo::refptr<Host>& host);
    void announceChange(const ulvo::refptr<Host>& host, int role);

    QList<ulvo::refptr<Host>> m_exchangeHosts;
    QUuid m_localUuid;
};

class ServiceFilteredHostModel : public QSortFilterProxyModel
{
    Q_OBJECT
    Q_PROPERTY(
        QStringList requiredServices READ requiredServices WRITE setRequiredServices NOTIFY requiredServicesChanged)
    Q_PROPERTY(QVariantMap sortingData READ sortingData WRITE setSortingData)
public:
    ServiceFilteredHostModel();

    // Only an exchange host model is taken; anything else leaves the source as it was.
    void setSourceModel(QAbstractItemModel* model) override;

    QStringList requiredServices() const { return m_requiredServices; }
    void setRequiredServices(const QStringList& services);
    QVariantMap sortingData() const { return m_sortingData; }
    void setSortingData(const QVariantMap& data);

signals:
    void requiredServicesChanged(QStringList requiredServices);

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

private:
    QStringList m_requiredServices;
    QVariantMap m_sortingData;
};

} // namespace ulvoNetworkExchange
