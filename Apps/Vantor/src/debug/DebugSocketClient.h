#pragma once
// Forwarding of the process's Qt log output. One message handler receives
// every message; depending on the command-line switches each message goes as
// one UDP datagram to a debug listener ("-d [host[:port]]"), is printed in
// colour on standard output ("-d0"), or is dropped (neither; critical and
// fatal messages then still reach standard error). The same channel carries
// "chart" values ("-c").
//
// Log datagram, fields separated by "|" and not escaped:
//   host|type|pid|tid|hh:mm:ss.zzz|message|category
// Chart datagram: host|1337|pid|tid|milliseconds since start|name|value
//
// Each datagram is one send on a connected UDP socket, safe from any thread.
// The first socket error (a refused or unreachable target) switches the
// process to the console for the rest of its life.

#include <QByteArray>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QObject>
#include <QStringList>
#include <QtGlobal>

#include <atomic>
#include <cstddef>
#include <mutex>

class DebugSocketClient : public QObject
{
    Q_OBJECT
public:
    static constexpr quint16 kDefaultPort = 45454;
    static constexpr int kChartMarker = 1337;
    // The largest UDP payload; longer messages are cut to fit.
    static constexpr int kMaxDatagramSize = 65507;

    enum class SendResult { Sent, Dropped, Failed };

    // Registers itself as the process's client and installs the forwarding
    // handler; messages go to address:port until the switches are read.
    DebugSocketClient(const QHostAddress& address, quint16 port, QObject* parent = nullptr);
    // Unregisters and puts Qt's default handler back.
    ~DebugSocketClient() override;
    DebugSocketClient(const DebugSocketClient&) = delete;
    DebugSocketClient& operator=(const DebugSocketClient&) = delete;

    // Reads "-c", "-dthread", "-dthreadname", "-dhideNoise", "-d0" and "-d".
    void parseCommandLineArguments(const QStringList& arguments);
    // An invalid address drops every datagram.
    void setAddress(const QHostAddress& address, quint16 port);
    QHostAddress address() const;
    quint16 port() const;

    SendResult processMessage(QtMsgType type, const QByteArray& message, const char* category);
    SendResult addToChart(const QByteArray& name, float value);

public slots:
    // Switches the process to the console handler.
    void restoreMessageHandler();

private:
    SendResult send(const char* datagram, std::size_t length);

    int m_socket = -1;
    bool m_dualStack = false;
    mutable std::mutex m_targetLock;
    QHostAddress m_address;
    quint16 m_port = 0;
    std::atomic<bool> m_targetValid { false };
    std::atomic<bool> m_targetUnreachable { false };
    QByteArray m_hostName;
    QByteArray m_processId;
    QElapsedTimer m_clock;
};

namespace DSC
{

// The forwarding handler: sends through the registered client; without one,
// drops the message (critical and fatal ones go to standard error).
void messageOutput(QtMsgType type, const QMessageLogContext& context, const QString& message);
// The console handler: one coloured line per message on standard output.
void stdMessageOutput(QtMsgType type, const QMessageLogContext& context, const QString& message);
// Sends a chart value when a client is registered and "-c" was given.
void addToChart(const QByteArray& name, float value);

} // namespace DSC
