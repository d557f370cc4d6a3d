#pragma once
// Two connected sockets on 127.0.0.1 (a port the system picks), for tests
// that feed one side byte by byte and read the other.

#include <QByteArray>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <memory>

namespace analysislinktest
{

class LoopbackPair
{
public:
    LoopbackPair()
    {
        EXPECT_TRUE(m_server.listen(QHostAddress::LocalHost, 0)) << qPrintable(m_server.errorString());
        m_writer.connectToHost(QHostAddress::LocalHost, m_server.serverPort());
        EXPECT_TRUE(m_writer.waitForConnected(10000)) << qPrintable(m_writer.errorString());
        EXPECT_TRUE(m_server.waitForNewConnection(10000));
        m_reader.reset(m_server.nextPendingConnection());
        if (m_reader)
            m_reader->setParent(nullptr);
    }

    QTcpSocket& writer() { return m_writer; }
    QTcpSocket& reader() { return *m_reader; }

    // Writes `bytes` and waits until all of them can be read on the other side.
    void feed(const QByteArray& bytes)
    {
        const qint64 expected = m_reader->bytesAvailable() + bytes.size();
        m_writer.write(bytes);
        ASSERT_TRUE(m_writer.waitForBytesWritten(10000) || m_writer.bytesToWrite() == 0);
        while (m_reader->bytesAvailable() < expected)
            ASSERT_TRUE(m_reader->waitForReadyRead(10000)) << "bytes did not arrive";
    }

private:
    QTcpServer m_server;
    QTcpSocket m_writer;
    std::unique_ptr<QTcpSocket> m_reader;
};

} // namespace analysislinktest
