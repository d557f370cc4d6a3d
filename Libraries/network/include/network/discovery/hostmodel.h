#pragma once
// The hosts of a discoverer as a flat item model for QML, one row per host,
// sorted by name. Lives on the discoverer's thread. Names are shown as the
// peers send them: views must present them as plain text.

#include "network/discovery/host.h"

#include "ulvo/refcounted.h"

#include <QAbstractItemModel>
#include <QByteArray>
#include <QHash>
#include <QList>

namespace ulvoDiscoverer
{

class AbstractDiscoverer;

using HostList = QList<ulvo::weakptr<Host>>;

// The first entry whose host still exists and is `host`, or the end.
HostList::const_iterator getHost(const HostList& list, const QObject* host);
// That entry's row; the list's size when there is none.
int getIndex(const HostList& list, const QObject* host);

class HostModel : public QAbstractItemModel, public virtual ulvo::refcounted
{
    Q_OBJECT
public:
    enum Role {
        kAddressesRole = Qt::UserRole + 1, // "addresses": QList<QHostAddress>
        kAddressesStringRole, // "addressesString": "a,b"
        kAddressRole, // "address": the address of the index's column
        kAddressStringRole, // "addressString"
        kNameRole, // "name"
        kUuidRole, // "uuid": "{...}"
        kAppVersionRole, // "appVersion"
        kAppIdRole, // "appId"
    };
    // Derived models number their own roles from here.
    static constexpr int kFirstFreeRole = kAppIdRole + 1;

    // An empty model without discoverer, for models that fill themselves.
    HostModel();
    // Lists the discoverer's hosts and follows them; the discoverer is the parent.
    explicit HostModel(AbstractDiscoverer* discoverer);
    ~HostModel() override;

    // Rows and columns of the root; items have no children.
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    // The most addresses of any listed host that still exists.
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& index) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Ascending by name (UTF-16 code units); hosts gone sort last.
    static void sortHosts(HostList& list);

protected slots:
    void onHostAdded(ulvo::refptr<ulvoDiscoverer::Host> host);
    void onHostRemoved(ulvo::refptr<ulvoDiscoverer::Host> host);
    void onHostAddressesChanged();
    void onHostNameChanged();

protected:
    void initializeHostList();
    void connectHost(Host* host);

    static QHash<int, QByteArray> createHostRoleNames();
    static const QHash<int, QByteArray> kHostRoleNames;

    AbstractDiscoverer* const m_discoverer = nullptr;
    HostList m_hosts;

private:
    void announceChange(int role);
};

} // namespace ulvoDiscoverer
