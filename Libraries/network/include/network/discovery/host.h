#pragma once
// A discovered peer and the addresses its greetings came from. Every address
// lives for 5 seconds after the last greeting from it; a host whose last
// address expires reports itself removed. Hosts and their addresses live on
// the discovery thread; other threads only read them, under the host's lock.

#include "ulvo/refcounted.h"

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <atomic>
#include <mutex>

class QThread;
class QTimer;

namespace ulvoDiscoverer
{

class HostAddressHelper : public QObject, public virtual ulvo::refcounted
{
    Q_OBJECT
public:
    static constexpr int kLifespanMs = 5000;

    explicit HostAddressHelper(QHostAddress address);
    ~HostAddressHelper() override;

    QHostAddress getHostAddress() const { return m_address; }
    // The round-trip time the network exchange measured to this address; -1 while unknown.
    qint64 getPing() const noexcept { return m_ping.load(std::memory_order_acquire); }
    void setPing(qint64 ping);
    // Another greeting came from this address: it lives 5 seconds from now.
    void renewLifespan();
    // Stops the lifespan for good (the host was removed). On the address's thread.
    void endLifespan();

signals:
    void removeAddressHelper(ulvo::refptr<ulvoDiscoverer::HostAddressHelper> hostAddress);
    void pingChanged();

private slots:
    void onTimeout();

private:
    const QHostAddress m_address;
    QTimer* m_lifespanTimer;
    std::atomic<qint64> m_ping { -1 };
};

class Host : public QObject, public virtual ulvo::refcounted
{
    Q_OBJECT
public:
    // Made on the discovery thread, then moved to `thread`.
    Host(QThread* thread, QUuid uuid, const QList<QHostAddress>& addresses, QString name, quint16 port, QString appId,
        QString appVersion);
    ~Host() override;

    // Adds an address not seen yet or renews the one it equals (IPv4 and its
    // IPv4-mapped IPv6 form are equal). Ignored beyond kMaxAddresses: false.
    bool addAddress(const QHostAddress& address);
    static constexpr int kMaxAddresses = 32;

    QList<QHostAddress> getAddresses() const;
    QStringList getAddressStrings() const;
    bool hasAddress(const QHostAddress& address) const;

    // The smallest known ping of any address; -1 when none is known.
    qint64 getPing() const;
    qint64 getPing(const QHostAddress& address) const;
    // Ignored for an address the host does not have. A known ping confirms the host.
    void setPing(const QHostAddress& address, qint64 ping);

    // A confirmed host showed it is a live peer (it greeted again, or the
    // network exchange reached it), not just a single greeting that anyone
    // can forge; the host table keeps confirmed hosts before others.
    bool isConfirmed() const noexcept { return m_confirmed.load(std::memory_order_acquire); }
    void confirm() noexcept { m_confirmed.store(true, std::memory_order_release); }

    QUuid getUuid() const { return m_uuid; }
    // "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}"
    QString getUuidString() const { return m_uuid.toString(); }
    QString getName() const;
    quint16 getPort() const noexcept { return m_port.load(std::memory_order_acquire); }
    QString getAppVersion() const { return m_appVersion; }
    QString getAppId() const { return m_appId; }
    bool isAvailable() const noexcept { return m_available.load(std::memory_order_acquire); }

    void setName(const QString& name);
    // Always announces the port, changed or not.
    void setPort(quint16 port);
    void setAvailable(bool available) noexcept { m_available.store(available, std::memory_order_release); }
    // Stops the lifespans of all addresses (the host was removed). On the host's thread.
    void endLifespans();

signals:
    void addressesChanged();
    void nameChanged();
    void portChanged();
    void pingChanged();
    // A greeting arrived.
    void beacon();
    // The last address expired.
    void removed(QUuid hostUuid);

private slots:
    void onRemoveAddressHelper(ulvo::refptr<ulvoDiscoverer::HostAddressHelper> hostAddressHelper);

private:
    // The entry equal to `address`, or null; with the lock held.
    HostAddressHelper* findAddress(const QHostAddress& address) const;

    const QUuid m_uuid;
    const QString m_appId;
    const QString m_appVersion;
    mutable std::mutex m_mutex; // guards m_addresses and m_name
    QList<ulvo::refptr<HostAddressHelper>> m_addresses;
    QString m_name;
    std::atomic<quint16> m_port;
    std::atomic<bool> m_available { true };
    std::atomic<bool> m_confirmed { false };
};

} // namespace ulvoDiscoverer

// Addresses travel in queued signals and in the host model's roles.
Q_DECLARE_METATYPE(QHostAddress)
Q_DECLARE_METATYPE(ulvo::refptr<ulvoDiscoverer::HostAddressHelper>)
Q_DECLARE_METATYPE(ulvo::refptr<ulvoDiscoverer::Host>)
