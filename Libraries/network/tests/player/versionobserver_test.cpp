// The version observer reports players whose application version differs
// from the program's own.

#include "network/player/networkapplicationversionobserver.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QSignalSpy>
#include <QThread>
#include <QUuid>

#include <gtest/gtest.h>

namespace
{

// A peer as the exchange announces it; the host reads its identity from the
// discovery record, which must stay alive.
struct Peer {
    Peer(const QString& appId, const QString& version)
        : record(new ulvoDiscoverer::Host(
            QThread::currentThread(), QUuid::createUuid(), { QHostAddress::LocalHost }, "Booth", 50000, appId, version))
        , host(new ulvoNetworkExchange::Host(record, QUuid::createUuid()))
    {
    }
    ulvo::refptr<ulvoDiscoverer::Host> record;
    ulvo::refptr<ulvoNetworkExchange::Host> host;
};

TEST(VersionObserver, ReportsPlayersWithAnotherVersion)
{
    const QVariant previous = qApp->property("Version");
    qApp->setProperty("Version", "1.2.0");
    struct Case {
        const char* appId;
        const char* version;
        bool reported;
    };
    const Case cases[] = {
        { "KP21", "1.2", false },
        { "KP21", "1.3", true },
        { "KP22", "1.1", true },
        { "KP23", "1.3", false },
        { "KS05", "2.0", false },
    };
    NetworkApplicationVersionObserver observer;
    for (const Case& c : cases) {
        QSignalSpy reports(&observer, &NetworkApplicationVersionObserver::hostWithNewerApplicationVersionFound);
        const Peer peer(c.appId, c.version);
        ASSERT_EQ(peer.host->getAppId(), c.appId);
        observer.onNetworkHostAdded(peer.host);
        ASSERT_EQ(reports.count(), c.reported ? 1 : 0) << c.appId << " " << c.version;
        if (c.reported) {
            EXPECT_EQ(reports.first().first().toString(), "Booth");
        }
    }
    observer.onNetworkHostAdded({});
    qApp->setProperty("Version", previous);
}

} // namespace
