#pragma once
// One peer of the file service: the network exchange's host together with
// its service "FileTransfer". It encodes a message into one packet and
// writes it, blocking or not as the caller chooses, and it decodes every
// packet that arrives: eDeviceInfo (the peer's display name) is kept here,
// every other message goes out through messageReceived.
//
// The peer lives on the exchange thread, where its slots run. Any thread may
// write: each write takes its own reference to the service, which the
// exchange thread replaces atomically, so a replacement never frees a
// service a writer is about to use. Once marked unavailable the peer stays
// so (a returning host gets a new peer).

#include "network/exchange/host.h"
#include "network/exchange/service.h"
#include "network/nfs/nfsmessages.h"

#include "ulvo/atomicrefptr.h"
#include "ulvo/refcounted.h"

#include <QObject>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <atomic>
#include <mutex>

class ulvoNfsHost : public QObject, public virtual ulvo::refcounted
{
    Q_OBJECT
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
public:
    // The name of the exchange's service the file service speaks on.
    static constexpr char kServiceName[] = "FileTransfer";
    // Packets read in one go before the peer lets other work of the thread run.
    static constexpr int kPacketsPerRead = 64;

    explicit ulvoNfsHost(const ulvo::refptr<ulvoNetworkExchange::Host>& host);
    // A peer known by its root alone, without a host of the exchange: it
    // sends and receives nothing.
    explicit ulvoNfsHost(const QUrl& rootUrl);
    ~ulvoNfsHost() override;

    // Reads the packets that came so far and follows the host's services
    // from now on. Called once the receiver of messageReceived is connected.
    void startReceiving();

    // Waits until the packet was written on the service's thread; false when
    // the peer is unavailable, has no service or the message would not fit
    // one packet.
    [[nodiscard]] bool writeMessage(const ulvoNfsMessages::Message& message);
    // Hands the packet over and returns; true whenever a service took it.
    bool writeMessageNonBlocking(const ulvoNfsMessages::Message& message);

    ulvo::refptr<ulvoNetworkExchange::Host> exchangeHost() const;
    // "net://<uuid>", the uuid in lower case without braces.
    const QUrl& getRootUrl() const { return m_rootUrl; }
    // The exchange host's uuid; null without a host.
    QUuid uuid() const;
    bool compareHost(const ulvoNetworkExchange::Host* host) const;
    bool compareHost(const ulvo::refptr<ulvoNetworkExchange::Host>& host) const { return compareHost(host.get()); }
    // The host's own name as the exchange knows it; empty without a host.
    QString hostName() const;
    // The display name the peer told.
    QString name() const;
    bool isConnected() const;
    // Final: no host, no service, nothing sent or read any more.
    void setIsUnavailable();
    bool isUnavailable() const;

    // The root URL of an exchange host's uuid.
    static QUrl rootUrlOf(const QUuid& uuid);

signals:
    void messageReceived(ulvoNfsHost* host, const ulvoNfsMessages::Message& message);
    void nameChanged(const QUrl& rootUrl, const QString& name);
    void bytesWritten(qint64 bytes);
    void addressesChanged();

public slots:
    void onReadyRead();
    // Emits nameChanged when the name differs from the one kept.
    void setName(const QString& name);

protected slots:
    void onServicesChanged(ulvo::refptr<ulvoNetworkExchange::Host> host);

protected:
    // Binds the peer to `service` (null: none): signals of the old one are
    // cut, the new one's packets are read.
    void rebindService(const ulvo::refptr<ulvoNetworkExchange::Service>& service);

private:
    // The message's packet; empty (and a warning) when it would not fit one.
    static QByteArray packetOf(const ulvoNfsMessages::Message& message);

    ulvo::AtomicRefptr<ulvoNetworkExchange::Host> m_host;
    ulvo::AtomicRefptr<ulvoNetworkExchange::Service> m_service;
    const QUuid m_uuid;
    const QUrl m_rootUrl;
    mutable std::mutex m_nameMutex; // guards m_name
    QString m_name;
    std::atomic<bool> m_unavailable { false };
    std::atomic<bool> m_receiving { false };
    // A read was put off to let the thread's other work run.
    bool m_readPending = false;
};
