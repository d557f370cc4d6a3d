// The version observer reports players whose application version differs
// from the program's own; the connect controller keeps its one text.

#include "network/player/korvelconnectcontroller.h"
#include "network/player/networkapplicationversionobserver.h"

#include "state/statemap.h"
#include "state/translator.h"
#include "state/translators/stringtranslator.h"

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
struct AnnouncedPeer {
    AnnouncedPeer(const QString& appId, const QString& version)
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
        const AnnouncedPeer peer(c.appId, c.version);
        ASSERT_EQ(peer.host->getAppId(), c.appId);
        observer.onNetworkHostAdded(peer.host);
        ASSERT_EQ(reports.count(), c.reported ? 1 : 0) << c.appId << " " << c.version;
        if (c.reported) {
            EXPECT_EQ(reports.first().first().toString(), "Booth");
        }
    }
    observer.onNetworkHostAdded({});

    // Every arrival is judged on its own: a peer that comes back is told again.
    QSignalSpy reports(&observer, &NetworkApplicationVersionObserver::hostWithNewerApplicationVersionFound);
    const AnnouncedPeer peer("KP22", "2.0");
    observer.onNetworkHostAdded(peer.host);
    observer.onNetworkHostAdded(peer.host);
    EXPECT_EQ(reports.count(), 2);
    qApp->setProperty("Version", previous);
}

TEST(ConnectController, StartConnectToStartsEmptyAndKeepsWhatIsWritten)
{
    ulvo::refptr<StateMap> map(new StateMap(new TranslatorFactory, nullptr, true));
    map->captureIdleThreadId();
    ulvo::refptr<RefcountedStateNode> client(new RefcountedStateNode(nullptr, "Client", map.get(), false));
    ulvo::refptr<KorvelConnectController> connect(new KorvelConnectController(client.get(), map.get()));
    const ulvo::refptr<Property> start = map->findProperty("/Client/KorvelConnect/StartConnectTo");
    ASSERT_TRUE(start);
    auto* text = qobject_cast<StringTranslator*>(start->translator().get());
    ASSERT_TRUE(text);
    EXPECT_EQ(text->string(), QString());
    EXPECT_TRUE(text->editable());
    text->setString(QStringLiteral("{0f8d2c1e-1111-2222-3333-444455556666}"));
    EXPECT_EQ(StringTranslator::stringFromState(start->state()), "{0f8d2c1e-1111-2222-3333-444455556666}");
    connect = {};
    client = {};
}

} // namespace
