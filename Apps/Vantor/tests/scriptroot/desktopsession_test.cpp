// Reveal and power-off against a private D-Bus bus that the test starts, with
// stand-ins for the file manager and the login manager registered on it.

#include "scriptroot/DesktopSession.h"

#include "testsupport/tempfolder.h"
#include "testsupport/waituntil.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDesktopServices>
#include <QMutex>
#include <QMutexLocker>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <QUrl>

#include <memory>

using scriptroot::DesktopSession;

namespace
{

// What the stand-in services and the URL handler received.
class Received : public QObject
{
    Q_OBJECT
public:
    QStringList calls() const
    {
        QMutexLocker lock(&m_mutex);
        return m_calls;
    }
    void add(const QString& call)
    {
        QMutexLocker lock(&m_mutex);
        m_calls.append(call);
    }

public slots:
    void openUrl(const QUrl& url) { add("open " + url.toString()); }

private:
    mutable QMutex m_mutex;
    QStringList m_calls;
};

class FileManagerStandIn : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    explicit FileManagerStandIn(Received* received)
        : m_received(received)
    {
    }

public slots:
    void ShowItems(const QStringList& uris, const QString& startupId)
    {
        m_received->add("ShowItems " + uris.join(",") + " [" + startupId + "]");
    }

private:
    Received* m_received;
};

class LoginManagerStandIn : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
public:
    explicit LoginManagerStandIn(Received* received)
        : m_received(received)
    {
    }

public slots:
    void PowerOff(bool interactive) { m_received->add(QString("PowerOff ") + (interactive ? "true" : "false")); }

private:
    Received* m_received;
};

// A bus of the test's own; its services answer from a thread of their own,
// since the calls under test block the main thread.
class DesktopSessionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const QString daemon = QStandardPaths::findExecutable("dbus-daemon");
        if (daemon.isEmpty())
            GTEST_SKIP() << "dbus-daemon is not installed; the desktop session requests are not tested";
        m_daemon.setProgram(daemon);
        m_daemon.setArguments({ "--session", "--nofork", "--print-address", "--address=unix:dir=" + m_temp.path() });
        m_daemon.start();
        ASSERT_TRUE(m_daemon.waitForStarted());
        ASSERT_TRUE(testsupport::waitUntil([&] {
            m_daemon.waitForReadyRead(100);
            m_address += QString::fromUtf8(m_daemon.readAllStandardOutput());
            return m_address.contains('\n');
        }));
        m_address = m_address.trimmed();
        m_serviceThread.start();
    }

    void TearDown() override
    {
        m_serviceThread.quit();
        m_serviceThread.wait();
        m_services.clear();
        for (const QString& name : m_connections)
            QDBusConnection::disconnectFromBus(name);
        if (m_daemon.state() != QProcess::NotRunning) {
            m_daemon.terminate();
            m_daemon.waitForFinished();
        }
    }

    QDBusConnection connect(const QString& name)
    {
        m_connections.append(name);
        return QDBusConnection::connectToBus(m_address, name);
    }

    // Registers `object` under `path` and takes the well-known name `service`.
    void serve(std::unique_ptr<QObject> object, const QString& service, const QString& path)
    {
        QDBusConnection bus = connect("service " + service);
        ASSERT_TRUE(bus.isConnected());
        object->moveToThread(&m_serviceThread);
        ASSERT_TRUE(bus.registerObject(path, object.get(), QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(bus.registerService(service));
        m_services.push_back(std::move(object));
    }

    testsupport::TempFolder m_temp;
    Received m_received;

private:
    QProcess m_daemon;
    QString m_address;
    QThread m_serviceThread;
    QStringList m_connections;
    std::vector<std::unique_ptr<QObject>> m_services;
};

} // namespace

TEST_F(DesktopSessionTest, RevealAsksTheFileManagerWithTheItemsUrl)
{
    serve(std::make_unique<FileManagerStandIn>(&m_received), "org.freedesktop.FileManager1",
        "/org/freedesktop/FileManager1");
    const QString file = m_temp.write("My Set \"1\".json", "{}");
    EXPECT_TRUE(DesktopSession::revealPath(file, connect("client")));
    EXPECT_EQ(m_received.calls(),
        QStringList { "ShowItems " + QUrl::fromLocalFile(file).toString(QUrl::FullyEncoded) + " []" });

    EXPECT_FALSE(DesktopSession::revealPath(m_temp.file("missing.json"), connect("client")));
    EXPECT_EQ(m_received.calls().size(), 1);
}

TEST_F(DesktopSessionTest, RevealOpensTheFolderWhenNoFileManagerAnswers)
{
    QDesktopServices::setUrlHandler("file", &m_received, "openUrl");
    const QString file = m_temp.write("sets/a.json", "{}");
    EXPECT_FALSE(DesktopSession::revealPath(file, connect("client")));
    EXPECT_FALSE(DesktopSession::revealPath(m_temp.file("sets"), connect("client")));
    QDesktopServices::unsetUrlHandler("file");
    const QString folder = QUrl::fromLocalFile(m_temp.file("sets")).toString();
    EXPECT_EQ(m_received.calls(), (QStringList { "open " + folder, "open " + folder }));
}

TEST_F(DesktopSessionTest, PowerOffAsksTheLoginManager)
{
    EXPECT_FALSE(DesktopSession::powerOff(connect("client"))); // nobody there yet
    serve(std::make_unique<LoginManagerStandIn>(&m_received), "org.freedesktop.login1", "/org/freedesktop/login1");
    EXPECT_TRUE(DesktopSession::powerOff(connect("client")));
    EXPECT_EQ(m_received.calls(), QStringList { "PowerOff true" });
}

#include "desktopsession_test.moc"
