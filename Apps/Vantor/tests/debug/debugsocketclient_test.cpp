#include "debug/DebugSocketClient.h"

#include "VantorLogging.h"
#include "shelltestsupport.h"

#include <gtest/gtest.h>

#include <QHostInfo>
#include <QRegularExpression>
#include <QUdpSocket>

#include <thread>

#include <unistd.h>

namespace
{

// A listener on 127.0.0.1 that collects datagrams.
class Listener
{
public:
    Listener() { EXPECT_TRUE(m_socket.bind(QHostAddress(QHostAddress::LocalHost), 0)); }
    quint16 port() const { return m_socket.localPort(); }

    QList<QByteArray> waitFor(int count)
    {
        shelltest::processUntil([&] {
            while (m_socket.hasPendingDatagrams()) {
                QByteArray datagram(static_cast<int>(m_socket.pendingDatagramSize()), '\0');
                m_socket.readDatagram(datagram.data(), datagram.size());
                m_datagrams.append(datagram);
            }
            return m_datagrams.size() >= count;
        });
        return m_datagrams;
    }

private:
    QUdpSocket m_socket;
    QList<QByteArray> m_datagrams;
};

QtMessageHandler currentHandler()
{
    const QtMessageHandler handler = qInstallMessageHandler(nullptr);
    qInstallMessageHandler(handler);
    return handler;
}

// A port on which nothing listens.
quint16 closedPort()
{
    QUdpSocket socket;
    socket.bind(QHostAddress(QHostAddress::LocalHost), 0);
    return socket.localPort();
}

struct DebugSocketClientTest : ::testing::Test {
    shelltest::TestHome home;
    void SetUp() override { home.enter(); }
};

} // namespace

TEST_F(DebugSocketClientTest, LogDatagramsCarrySevenFieldsAndMessagesAreNotEscaped)
{
    Listener listener;
    DebugSocketClient client(QHostAddress::LocalHost, listener.port());
    client.processMessage(QtWarningMsg, "deck loaded", "ulvo.vantor");
    client.processMessage(QtInfoMsg, "a|b", nullptr);
    const QList<QByteArray> datagrams = listener.waitFor(2);
    ASSERT_EQ(datagrams.size(), 2);

    const QList<QByteArray> fields = datagrams[0].split('|');
    ASSERT_EQ(fields.size(), 7);
    EXPECT_EQ(fields[0], QHostInfo::localHostName().toUtf8());
    EXPECT_EQ(fields[1], "1");
    EXPECT_EQ(fields[2], QByteArray::number(static_cast<qint64>(::getpid())));
    EXPECT_EQ(fields[3], QByteArray::number(static_cast<qint64>(::gettid())));
    EXPECT_TRUE(
        QRegularExpression("^\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d$").match(QString::fromLatin1(fields[4])).hasMatch())
        << fields[4].toStdString();
    EXPECT_EQ(fields[5], "deck loaded");
    EXPECT_EQ(fields[6], "ulvo.vantor");

    const QList<QByteArray> unescaped = datagrams[1].split('|');
    ASSERT_EQ(unescaped.size(), 8);
    EXPECT_EQ(unescaped[1], "4");
    EXPECT_EQ(unescaped[7], "");
}

TEST_F(DebugSocketClientTest, ALongMessageIsCutSoThatTheDatagramStaysWhole)
{
    Listener listener;
    DebugSocketClient client(QHostAddress::LocalHost, listener.port());
    client.processMessage(QtDebugMsg, QByteArray(100000, 'x'), "ulvo.vantor");
    const QList<QByteArray> datagrams = listener.waitFor(1);
    ASSERT_EQ(datagrams.size(), 1);
    EXPECT_EQ(datagrams[0].size(), DebugSocketClient::kMaxDatagramSize);
    EXPECT_TRUE(datagrams[0].endsWith("x|ulvo.vantor"));
}

TEST_F(DebugSocketClientTest, ChartValuesNeedTheSwitchAndARegisteredClient)
{
    Listener listener;
    DebugSocketClient client(QHostAddress::LocalHost, listener.port());
    const QString target = QStringLiteral("127.0.0.1:%1").arg(listener.port());

    client.parseCommandLineArguments({ "Solvane", "-c" }); // no forwarding: unregistered
    DSC::addToChart("ignored", 1.0f);
    client.parseCommandLineArguments({ "Solvane", "-d", target }); // no "-c"
    DSC::addToChart("ignored", 2.0f);
    client.parseCommandLineArguments({ "Solvane", "-c", "-d", target });
    DSC::addToChart("tempo", 123.456789f);

    const QList<QByteArray> datagrams = listener.waitFor(1);
    ASSERT_EQ(datagrams.size(), 1);
    const QList<QByteArray> fields = datagrams[0].split('|');
    ASSERT_EQ(fields.size(), 7);
    EXPECT_EQ(fields[1], "1337");
    bool isNumber = false;
    fields[4].toLongLong(&isNumber);
    EXPECT_TRUE(isNumber);
    EXPECT_EQ(fields[5], "tempo");
    EXPECT_EQ(fields[6], "123.457");
}

TEST_F(DebugSocketClientTest, TheSwitchesChooseTheTarget)
{
    DebugSocketClient client(QHostAddress::LocalHost, DebugSocketClient::kDefaultPort);
    struct Case {
        QStringList arguments;
        QString address;
        quint16 port;
    };
    const Case cases[] = {
        { { "Solvane", "-d", "10.77.0.9" }, "10.77.0.9", 45454 },
        { { "Solvane", "-d", "127.0.0.1:5000" }, "127.0.0.1", 5000 },
        { { "Solvane", "-d", "a:b:c" }, "127.0.0.1", 5000 }, // unchanged
        { { "Solvane", "-d", "127.0.0.1:port" }, "127.0.0.1", 0 },
        { { "Solvane", "-d", "-c" }, "", 45454 }, // a switch as host: no valid target
    };
    for (const Case& c : cases) {
        client.parseCommandLineArguments(c.arguments);
        EXPECT_EQ(client.address().toString(), c.address) << c.arguments.join(' ').toStdString();
        EXPECT_EQ(client.port(), c.port) << c.arguments.join(' ').toStdString();
        EXPECT_EQ(currentHandler(), &DSC::messageOutput);
    }

    // "-d" alone: the stored listener, else the local one.
    client.setAddress(QHostAddress::LocalHost, DebugSocketClient::kDefaultPort);
    client.parseCommandLineArguments({ "Solvane", "-d" });
    EXPECT_EQ(client.address(), QHostAddress(QHostAddress::LocalHost));
    EXPECT_EQ(client.port(), 45454);
    {
        QSettings settings(QStringLiteral("ULVO"), QStringLiteral("DEBUGOUTPUT"));
        settings.setValue("Host", "127.0.0.2");
        settings.setValue("Port", "6000");
    }
    client.parseCommandLineArguments({ "Solvane", "-d" });
    EXPECT_EQ(client.address().toString(), "127.0.0.2");
    EXPECT_EQ(client.port(), 6000);

    client.parseCommandLineArguments({ "Solvane", "-d", "127.0.0.1:7000", "-d0" });
    EXPECT_EQ(currentHandler(), &DSC::stdMessageOutput);
    EXPECT_EQ(client.port(), 6000) << "with -d0 nothing further is read";
}

TEST_F(DebugSocketClientTest, LogCallsReachTheListenerThroughTheHandler)
{
    Listener listener;
    DebugSocketClient client(QHostAddress::LocalHost, DebugSocketClient::kDefaultPort);
    client.parseCommandLineArguments({ "Solvane", "-d", QStringLiteral("127.0.0.1:%1").arg(listener.port()) });
    qCWarning(log_vantor) << "from the handler";
    const QList<QByteArray> datagrams = listener.waitFor(1);
    ASSERT_FALSE(datagrams.isEmpty());
    EXPECT_TRUE(datagrams[0].endsWith("|from the handler|ulvo.vantor")) << datagrams[0].toStdString();
}

TEST_F(DebugSocketClientTest, ARefusedTargetSwitchesToTheConsole)
{
    DebugSocketClient client(QHostAddress::LocalHost, closedPort());
    client.parseCommandLineArguments({ "Solvane", "-d", QStringLiteral("127.0.0.1:%1").arg(client.port()) });
    // The refusal comes back for an earlier datagram and shows at a later one.
    EXPECT_TRUE(testsupport::waitUntil([&] {
        return client.processMessage(QtDebugMsg, "anyone?", "default") == DebugSocketClient::SendResult::Failed;
    }));
    EXPECT_EQ(currentHandler(), &DSC::messageOutput);
    DSC::messageOutput(QtDebugMsg, QMessageLogContext(), QStringLiteral("falls back"));
    EXPECT_EQ(currentHandler(), &DSC::stdMessageOutput);
}

TEST_F(DebugSocketClientTest, DatagramsFromManyThreadsArriveWhole)
{
    constexpr int kThreads = 4;
    constexpr int kMessages = 50;
    Listener listener;
    DebugSocketClient client(QHostAddress::LocalHost, listener.port());
    std::vector<std::thread> senders;
    for (int t = 0; t < kThreads; ++t) {
        senders.emplace_back([&client, t] {
            for (int i = 0; i < kMessages; ++i)
                client.processMessage(QtDebugMsg, QByteArray("thread ") + QByteArray::number(t), "ulvo.test");
        });
    }
    for (std::thread& sender : senders)
        sender.join();
    const QList<QByteArray> datagrams = listener.waitFor(kThreads * kMessages);
    EXPECT_EQ(datagrams.size(), kThreads * kMessages);
    for (const QByteArray& datagram : datagrams) {
        const QList<QByteArray> fields = datagram.split('|');
        ASSERT_EQ(fields.size(), 7);
        EXPECT_TRUE(fields[5].startsWith("thread "));
        EXPECT_EQ(fields[6], "ulvo.test");
    }
}
