#pragma once
// Broadcasts this program's discovery datagrams: a greeting once a second,
// at start, whenever the network interfaces change and whenever asked, at
// most one extra a second to answer new hosts, and a farewell when stopped. Each broadcast goes out from every address
// of every interface but the loopback ones, to 255.255.255.255 at the destination port. Lives on the discovery thread.

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUuid>

namespace ulvoDiscoverer
{

class InterfaceWatcher;

class Sender : public QObject
{
    Q_OBJECT
public:
    // `port` is the destination port of every datagram. The greeting timer
    // runs from construction.
    Sender(QUuid uuid, quint16 port, QString appId, QString appVersion);
    ~Sender() override;

    // The maintenance port written into every later datagram.
    void setMaintenancePort(quint16 port);

public slots:
    // Restarts the timer and greets at once.
    void start();
    // Says farewell, then stops the timer.
    void stop();
    // Each returns the bytes sent over all addresses.
    qint64 sendGreeting();
    qint64 sendFarewell();
    // A new host was found: greets at once so it finds this program soon,
    // unless such an answer went out less than a second ago (the timed
    // greeting follows within a second anyway). Returns the bytes sent.
    qint64 answerNewHost();

private slots:
    void configurationChanged();

private:
    qint64 broadcast(const char* kind);

    const QUuid m_uuid;
    const quint16 m_destinationPort;
    const QString m_appId;
    const QString m_appVersion;
    quint16 m_maintenancePort = 0;
    QTimer m_greetingTimer;
    InterfaceWatcher* m_interfaceWatcher;
    QElapsedTimer m_sinceLastGreeting;
    QElapsedTimer m_sinceLastAnswer;
};

} // namespace ulvoDiscoverer
