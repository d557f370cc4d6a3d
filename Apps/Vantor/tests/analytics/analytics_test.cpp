#include "VantorIdentity.h"
#include "VantorResources.h"
#include "VantorScriptRoot.h"
#include "VantorStateMap.h"
#include "VantorTranslatorFactory.h"
#include "analytics/GoogleAnalyticsController.h"

#include "shelltestsupport.h"
#include "testsupport/logcapture.h"

#include "state/bindings/statemapqml.h"
#include "state/translators/integertranslator.h"
#include "state/translators/stringtranslator.h"
#include "state/translators/twostatetranslator.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTcpServer>
#include <QUuid>

#include <mutex>

namespace
{

QString text(StateMap* map, const char* path)
{
    return StringTranslator::stringFromState(map->getProperty(path)->state());
}

bool switchOf(StateMap* map, const char* path)
{
    return TwoStateTranslator::getStateFromState(map->getProperty(path)->state());
}

const char* const kToken = "UA-12345-6";

struct AnalyticsTest : ::testing::Test {
    shelltest::TestHome home;
    ulvo::refptr<VantorStateMap> map;
    ulvo::refptr<RefcountedStateNode> client;
    ulvo::refptr<GoogleAnalyticsController> analytics;

    void SetUp() override
    {
        home.enter();
        // The token comes from the settings store (of the program's name); none is built in.
        VantorIdentity::publish(QCoreApplication::instance());
        QSettings().setValue("Identity/GoogleAnalyticsToken", kToken);
        VantorIdentity::publish(QCoreApplication::instance());
        start();
    }
    // A start of the program: a new state tree and controller on the same settings.
    void start()
    {
        analytics.reset();
        client.reset();
        map = ulvo::refptr<VantorStateMap>(new VantorStateMap(new VantorTranslatorFactory));
        map->captureIdleThreadId();
        client = ulvo::refptr<RefcountedStateNode>(new RefcountedStateNode(nullptr, "Client", map.get(), false));
        analytics = ulvo::refptr<GoogleAnalyticsController>(new GoogleAnalyticsController(client.get(), map.get()));
    }
    void setEnabled(bool on)
    {
        dynamic_cast<TwoStateTranslator*>(map->getProperty("/Client/Analytics/Enabled")->translator().get())
            ->toggle(on);
    }
    void post(const QString& body)
    {
        dynamic_cast<StringTranslator*>(map->getProperty("/Client/Analytics/Post")->translator().get())
            ->setString(body);
    }
    void useServer(quint16 port)
    {
        QSettings().setValue("Analytics/Server", QStringLiteral("http://127.0.0.1:%1").arg(port));
    }
    bool waitForPosts()
    {
        return shelltest::processUntil([&] { return analytics->postsInFlight() == 0; });
    }
};

} // namespace

TEST_F(AnalyticsTest, TheFirstStartCreatesTheClientIdAndAsksOnce)
{
    const QString uuid = text(map.get(), "/Client/Analytics/Uuid");
    EXPECT_FALSE(QUuid(uuid).isNull());
    EXPECT_FALSE(uuid.contains('{'));
    EXPECT_TRUE(switchOf(map.get(), "/Client/Analytics/OptIn"));
    EXPECT_FALSE(switchOf(map.get(), "/Client/Analytics/Enabled")) << "off until the user agrees";
    EXPECT_EQ(text(map.get(), "/Client/Analytics/AppVersion"), "1.3.3.c27c25d-R");
    EXPECT_EQ(text(map.get(), "/Client/Analytics/Token"), kToken);
    const QString agent = text(map.get(), "/Client/Analytics/UserAgentString");
    EXPECT_TRUE(agent.startsWith("Solvane/1.3.3/ (X11; Linux ")) << agent.toStdString();
#if defined(__x86_64__)
    EXPECT_TRUE(agent.endsWith("(X11; Linux x86_64)")) << agent.toStdString();
#endif

    start();
    EXPECT_EQ(text(map.get(), "/Client/Analytics/Uuid"), uuid);
    EXPECT_FALSE(switchOf(map.get(), "/Client/Analytics/OptIn"));

    QSettings().setValue("Analytics/Uuid", "{0f8fad5b-d9cb-469f-a165-70867728950e}");
    start();
    EXPECT_EQ(text(map.get(), "/Client/Analytics/Uuid"), "0f8fad5b-d9cb-469f-a165-70867728950e");
}

TEST_F(AnalyticsTest, IdentityPropertiesRefuseChangesFromOutside)
{
    for (const char* path : { "/Client/Analytics/AppVersion", "/Client/Analytics/Uuid", "/Client/Analytics/Token",
             "/Client/Analytics/UserAgentString" }) {
        const QString before = text(map.get(), path);
        dynamic_cast<StringTranslator*>(map->getProperty(path)->translator().get())->setString("changed");
        map->stateReplace(path, StringTranslator::createInitialState("changed", false));
        EXPECT_EQ(text(map.get(), path), before) << path;
    }
}

TEST_F(AnalyticsTest, ConsentIsStoredAtOnceAndNothingIsPostedWithoutIt)
{
    const auto server = shelltest::LocalServer::http();
    ASSERT_TRUE(server->started());
    useServer(server->port());

    testsupport::LogCapture log;
    post("v=1&t=event");
    EXPECT_EQ(analytics->postsInFlight(), 0);
    EXPECT_TRUE(log.contains("Analytics disabled \"v=1&t=event\" will not be send."));
    post("");
    EXPECT_EQ(log.count("Analytics disabled"), 1) << "an empty text sends nothing";

    setEnabled(true);
    EXPECT_TRUE(QSettings().value("Analytics/Enabled").toBool());
    post("v=1&t=timing");
    ASSERT_TRUE(waitForPosts());
    ASSERT_TRUE(server->waitForReceived(1));
    const QJsonObject request = server->received().at(0);
    EXPECT_EQ(request["path"].toString(), "/collect");
    EXPECT_EQ(request["body"].toString(), "v=1&t=timing");
    EXPECT_EQ(request["type"].toString(), "application/x-www-form-urlencoded");
    EXPECT_EQ(request["agent"].toString(), text(map.get(), "/Client/Analytics/UserAgentString"));
    EXPECT_TRUE(analytics->heldBackBodies().isEmpty());

    setEnabled(false);
    EXPECT_FALSE(QSettings().value("Analytics/Enabled").toBool());
    start();
    EXPECT_FALSE(switchOf(map.get(), "/Client/Analytics/Enabled"));
}

TEST_F(AnalyticsTest, AnEmptyTokenKeepsAnalyticsOff)
{
    QSettings().setValue("Analytics/Enabled", true);
    QCoreApplication::instance()->setProperty("GoogleAnalyticsToken", QString());
    testsupport::LogCapture log;
    start();
    EXPECT_TRUE(log.contains("Disabling GoogleAnalytics because token is empty"));
    EXPECT_FALSE(switchOf(map.get(), "/Client/Analytics/Enabled"));
    setEnabled(true);
    EXPECT_FALSE(analytics->isEnabled());
    post("v=1");
    EXPECT_EQ(analytics->postsInFlight(), 0);
    VantorIdentity::publish(QCoreApplication::instance());
}

TEST_F(AnalyticsTest, OnlyEncryptedOrLocalEndpointsAreUsed)
{
    setEnabled(true);
    QSettings().setValue("Analytics/Server", "http://analytics.example");
    testsupport::LogCapture log;
    post("v=1");
    EXPECT_EQ(analytics->postsInFlight(), 0);
    EXPECT_TRUE(log.contains("is neither https nor on this machine"));
    EXPECT_EQ(GoogleAnalyticsController::endpoint(), QUrl("http://analytics.example/collect"));
    QSettings().remove("Analytics/Server");
    EXPECT_EQ(GoogleAnalyticsController::endpoint(), QUrl("https://analytics.invalid/collect"));
}

TEST_F(AnalyticsTest, HeldBackBodiesAreCappedFailedPostsIncluded)
{
    // A port on which nothing listens: every post fails.
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        useServer(probe.serverPort());
    }
    setEnabled(true);
    for (int i = 0; i < 130; ++i)
        post(QStringLiteral("v=1&n=%1").arg(i));
    EXPECT_EQ(analytics->postsInFlight(), GoogleAnalyticsController::kMaxPostsInFlight + 1);
    ASSERT_TRUE(waitForPosts());
    EXPECT_EQ(analytics->heldBackBodies().size(), GoogleAnalyticsController::kMaxHeldBackBodies);
    EXPECT_EQ(analytics->heldBackBodies().first(), "v=1&n=21");
}

namespace
{

// The interface component on an offscreen window, reaching the state tree
// through the script root as the interface does.
class AnalyticsComponent
{
public:
    explicit AnalyticsComponent(StateMap* map)
        : m_root(map, nullptr, {})
    {
        static std::once_flag once;
        std::call_once(once, [] { stateMapPatchQml(); });
        initVantorResources();
        m_engine.rootContext()->setContextProperty("Vantor", &m_root);
        QQmlComponent component(&m_engine);
        component.setData("import QtQuick 2.15\nimport QtQuick.Window 2.15\nimport "
                          "\"qrc:/Skins/DesktopCommon/Components/Analytics\"\n"
                          "Window { width: 400; height: 300; Analytics { objectName: \"analytics\"; anchors.fill: "
                          "parent } }",
            QUrl("qrc:/test.qml"));
        m_window.reset(qobject_cast<QQuickWindow*>(component.create()));
        EXPECT_TRUE(m_window) << component.errorString().toStdString();
    }

    QObject* find(const char* name) const { return m_window ? m_window->findChild<QObject*>(name) : nullptr; }

private:
    QQmlEngine m_engine;
    VantorScriptRoot m_root;
    std::unique_ptr<QQuickWindow> m_window;
};

} // namespace

TEST_F(AnalyticsTest, TheComponentAsksForConsentAndReportsTheSessionOnceAgreed)
{
    const auto server = shelltest::LocalServer::http();
    ASSERT_TRUE(server->started());
    useServer(server->port());
    const QString uuid = text(map.get(), "/Client/Analytics/Uuid");
    map->registerProperty("/GUI/UILoadingTime", IntegerTranslator::createInitialState(850, 0, 600000), false);

    AnalyticsComponent component(map.get());
    QObject* box = component.find("optInAnalyticsMessageBox");
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->property("opened").toBool() || box->property("visible").toBool());
    EXPECT_EQ(box->property("defaultButton").toString(), "") << "neither answer is preselected";
    for (const char* button : { "YES", "NO" }) {
        QVariant found;
        QMetaObject::invokeMethod(box, "buttonNamed", Q_RETURN_ARG(QVariant, found), Q_ARG(QVariant, button));
        EXPECT_NE(found.value<QObject*>(), nullptr) << button;
    }
    EXPECT_TRUE(server->received().empty());

    QMetaObject::invokeMethod(box, "accept");
    EXPECT_TRUE(switchOf(map.get(), "/Client/Analytics/Enabled"));
    EXPECT_TRUE(shelltest::processUntil([&] { return !switchOf(map.get(), "/Client/Analytics/OptIn"); }));
    ASSERT_TRUE(server->waitForReceived(1));
    const QString start = server->received().at(0)["body"].toString();
    EXPECT_EQ(start,
        "v=1&tid=UA-12345-6&cid=" + uuid + "&an=Solvane&aid=com.trelmark.Solvane&av=1.3.3.c27c25d-R&ds=app&ua="
            + QUrl::toPercentEncoding(text(map.get(), "/Client/Analytics/UserAgentString"), "()*!'~") + "&t&sc=start");
    EXPECT_TRUE(start.endsWith("&t&sc=start"));

    // The interface's timing calls go out as timing hits.
    QObject* analyticsItem = component.find("analytics");
    ASSERT_NE(analyticsItem, nullptr);
    QMetaObject::invokeMethod(analyticsItem, "timing", Q_ARG(QVariant, "UI"), Q_ARG(QVariant, "Qml"),
        Q_ARG(QVariant, 850), Q_ARG(QVariant, "Loading Time"));
    ASSERT_TRUE(server->waitForReceived(2));
    EXPECT_TRUE(
        server->received().at(1)["body"].toString().endsWith("&t=timing&utc=UI&utv=Qml&utt=850&utl=Loading%20Time"));

    // Switching consent off ends the session; nothing more leaves the machine.
    testsupport::LogCapture log;
    setEnabled(false);
    EXPECT_TRUE(shelltest::processUntil([&] { return log.contains("&t&sc=end"); }));
    EXPECT_EQ(server->received().size(), 2u);
}

TEST_F(AnalyticsTest, WithStatisticsOffNothingIsSentNotEvenTheLoadingTime)
{
    const auto server = shelltest::LocalServer::http();
    ASSERT_TRUE(server->started());
    useServer(server->port());
    map->registerProperty("/GUI/UILoadingTime", IntegerTranslator::createInitialState(850, 0, 600000), false);
    AnalyticsComponent component(map.get());
    const QObject* analytics = component.find("analytics");
    ASSERT_NE(analytics, nullptr);
    // No observer is loaded, so no timer of it can send anything later.
    EXPECT_EQ(analytics->property("observer").value<QObject*>(), nullptr);
    EXPECT_TRUE(server->received().empty());
    EXPECT_EQ(text(map.get(), "/Client/Analytics/Post"), "");
}

TEST_F(AnalyticsTest, SwitchedOnTheSessionStartsAtOnceAndTheLoadingTimeFollowsThreeSecondsLater)
{
    const auto server = shelltest::LocalServer::http();
    ASSERT_TRUE(server->started());
    useServer(server->port());
    map->registerProperty("/GUI/UILoadingTime", IntegerTranslator::createInitialState(850, 0, 600000), false);
    AnalyticsComponent component(map.get());
    QElapsedTimer clock;
    clock.start();
    setEnabled(true);
    ASSERT_TRUE(server->waitForReceived(1));
    const QString start = server->received().at(0)["body"].toString();
    EXPECT_TRUE(start.startsWith("v=1&")) << start.toStdString();
    EXPECT_TRUE(start.endsWith("&sc=start")) << start.toStdString();

    ASSERT_TRUE(server->waitForReceived(2));
    EXPECT_GE(clock.elapsed(), 2900);
    const QString timing = server->received().at(1)["body"].toString();
    for (const char* part : { "&t=timing", "&utc=UI", "&utv=Qml", "&utt=850", "&utl=Loading%20Time" })
        EXPECT_TRUE(timing.contains(part)) << part << " in " << timing.toStdString();

    // The user agent ("Solvane/1.3.3/ (X11; Linux ...)") arrives encoded.
    const QString agent = text(map.get(), "/Client/Analytics/UserAgentString");
    ASSERT_TRUE(agent.contains(' ') && agent.contains('/'));
    const int at = timing.indexOf("&ua=");
    ASSERT_GE(at, 0);
    const QString sent = timing.mid(at + 4).section('&', 0, 0);
    EXPECT_FALSE(sent.contains(' ') || sent.contains('/')) << sent.toStdString();
    EXPECT_TRUE(sent.contains("%20") && sent.contains("%2F")) << sent.toStdString();
    EXPECT_EQ(QUrl::fromPercentEncoding(sent.toUtf8()), agent);
}

TEST_F(AnalyticsTest, WithoutATokenNothingIsComposedAndNoConsentIsAsked)
{
    QCoreApplication::instance()->setProperty("GoogleAnalyticsToken", QString());
    start();
    AnalyticsComponent component(map.get());
    QObject* box = component.find("optInAnalyticsMessageBox");
    ASSERT_NE(box, nullptr);
    EXPECT_FALSE(box->property("opened").toBool());
    setEnabled(true);
    const QObject* analytics = component.find("analytics");
    ASSERT_NE(analytics, nullptr);
    EXPECT_TRUE(shelltest::processUntil([&] { return analytics->property("observer").value<QObject*>() != nullptr; }));
    EXPECT_EQ(text(map.get(), "/Client/Analytics/Post"), "");
    VantorIdentity::publish(QCoreApplication::instance());
}
