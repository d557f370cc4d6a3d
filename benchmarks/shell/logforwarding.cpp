// Log datagrams sent from four threads through the one socket, received on
// 127.0.0.1 and checked to arrive whole (seven fields, the message intact).
#include "debug/DebugSocketClient.h"

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QHostAddress>

#include <atomic>
#include <memory>
#include <thread>

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace
{

const QByteArray kMessage = QByteArrayLiteral("Deck 1: track loaded, analysis queued (ulvo benchmark message)");

// Receives on 127.0.0.1 in a thread of its own and checks every datagram.
class Receiver
{
public:
    Receiver()
    {
        m_socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        const int size = 32 * 1024 * 1024;
        if (::setsockopt(m_socket, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof(size)) != 0)
            ::setsockopt(m_socket, SOL_SOCKET, SO_RCVBUF, &size, sizeof(size));
        timeval timeout { 0, 100000 };
        ::setsockopt(m_socket, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        socklen_t length = sizeof(address);
        ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { receive(); });
    }
    ~Receiver() { stop(); }
    // Stops once nothing more arrives; the counts are final afterwards.
    void stop()
    {
        if (!m_thread.joinable())
            return;
        m_stop = true;
        m_thread.join();
        ::close(m_socket);
    }
    quint16 port() const { return m_port; }
    std::uint64_t received() const { return m_received; }
    std::uint64_t whole() const { return m_whole; }

private:
    void receive()
    {
        char buffer[70000];
        // Drains what is still queued after the senders stopped.
        int idle = 0;
        while (!m_stop || idle < 2) {
            const ssize_t length = ::recv(m_socket, buffer, sizeof(buffer), 0);
            if (length < 0) {
                ++idle;
                continue;
            }
            idle = 0;
            ++m_received;
            const QByteArray datagram = QByteArray::fromRawData(buffer, static_cast<int>(length));
            const QList<QByteArray> fields = datagram.split('|');
            if (fields.size() == 7 && fields[5] == kMessage && fields[6] == "ulvo.bench")
                ++m_whole;
        }
    }

    int m_socket = -1;
    quint16 m_port = 0;
    std::atomic<bool> m_stop { false };
    std::atomic<std::uint64_t> m_received { 0 };
    std::atomic<std::uint64_t> m_whole { 0 };
    std::thread m_thread;
};

std::unique_ptr<Receiver> g_receiver;
std::unique_ptr<DebugSocketClient> g_client;

} // namespace

static void BM_LogDatagramsFromFourThreads(benchmark::State& state)
{
    if (state.thread_index() == 0) {
        g_receiver = std::make_unique<Receiver>();
        g_client = std::make_unique<DebugSocketClient>(QHostAddress(QHostAddress::LocalHost), g_receiver->port());
    }
    double sent = 0;
    for (auto _ : state) {
        if (g_client->processMessage(QtDebugMsg, kMessage, "ulvo.bench") == DebugSocketClient::SendResult::Sent)
            ++sent;
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["sent"] = sent;
    if (state.thread_index() == 0) {
        // Every sender has passed the loop's end.
        g_client.reset();
        g_receiver->stop();
        state.counters["received"] = static_cast<double>(g_receiver->received());
        state.counters["whole"] = static_cast<double>(g_receiver->whole());
        g_receiver.reset();
    }
}
BENCHMARK(BM_LogDatagramsFromFourThreads)->Threads(4)->UseRealTime();
