#include "VantorIdentity.h"
#include "VantorScriptRoot.h"
#include "VantorStateMap.h"
#include "app/VantorGUI.h"
#include "VantorTranslatorFactory.h"
#include "update/UpdateFeed.h"
#include "update/ulvoAutoUpdater.h"

#include "shelltestsupport.h"
#include "testsupport/logcapture.h"

#include "state/bindings/statemapqml.h"
#include "state/files/statedeserializer.h"
#include "state/files/stateserializer.h"
#include "state/translators/actiontranslators.h"
#include "state/translators/bytearraytranslator.h"
#include "state/translators/stringlisttranslator.h"
#include "state/translators/stringtranslator.h"
#include "state/translators/twostatetranslator.h"
#include "ulvo/formatting.h"

#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QFile>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <mutex>
#include <optional>
#include <vector>

namespace
{

const char* const kDefaultPage = "https://www.invalid/UpdateSolvane/";

// A feed for this application listing `versions` (each a "version" element).
QByteArray feedWith(const QByteArray& versions, const QByteArray& id = "Solvane")
{
    return "<?xml version=\"1.0\"?>\n<updates>\n <application id=\"" + id + "\">\n  <newest>\n" + versions
        + "  </newest>\n </application>\n</updates>\n";
}

QByteArray linuxRelease(const QByteArray& number, const QByteArray& page = QByteArray())
{
    if (page.isEmpty())
        return "   <version platform=\"linux\" number=\"" + number + "\"/>\n";
    return "   <version platform=\"linux\" number=\"" + number + "\"><page url=\"" + page + "\"/></version>\n";
}

// Receives the pages the updater asks the desktop to open.
class PageCatcher : public QObject
{
    Q_OBJECT
public:
    PageCatcher()
    {
        for (const char* scheme : { "http", "https", "file", "ftp" })
            QDesktopServices::setUrlHandler(QLatin1String(scheme), this, "open");
    }
    ~PageCatcher() override
    {
        for (const char* scheme : { "http", "https", "file", "ftp" })
            QDesktopServices::unsetUrlHandler(QLatin1String(scheme));
    }
    std::vector<QUrl> opened;

public slots:
    void open(const QUrl& url) { opened.push_back(url); }
};

struct AutoUpdaterTest : ::testing::Test {
    shelltest::TestHome home;
    QTemporaryDir feeds;
    std::unique_ptr<shelltest::LocalServer> server;
    ulvo::refptr<VantorStateMap> map;
    ulvo::refptr<RefcountedStateNode> gui;
    ulvo::refptr<ulvoAutoUpdater> updater;
    PageCatcher pages; // no test reaches a real browser

    void SetUp() override
    {
        home.enter();
        newTree();
    }
    void TearDown() override { updater.reset(); }

    void newTree()
    {
        updater.reset();
        gui.reset();
        map = ulvo::refptr<VantorStateMap>(new VantorStateMap(new VantorTranslatorFactory));
        map->captureIdleThreadId();
        gui = ulvo::refptr<RefcountedStateNode>(new RefcountedStateNode(nullptr, "GUI", map.get(), false));
    }
    QString serve(const char* name, const QByteArray& content)
    {
        QFile file(feeds.filePath(QLatin1String(name)));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
        if (!server) {
            server = shelltest::LocalServer::files(feeds.path());
            EXPECT_TRUE(server->started());
        }
        return QStringLiteral("http://127.0.0.1:%1/%2").arg(server->port()).arg(QLatin1String(name));
    }
    void start(const QString& feedUrl = QStringLiteral("https://updates.invalid/SolvaneUpdates.xml"),
        const QString& version = QStringLiteral("1.3.3"))
    {
        updater.reset();
        updater
            = ulvo::refptr<ulvoAutoUpdater>(new ulvoAutoUpdater(QStringLiteral("Solvane"), QStringLiteral("Solvane"),
                version, QStringLiteral("c27c25d"), feedUrl, QLatin1String(kDefaultPage), gui.get(), map.get()));
    }

    static std::string path(const char* name) { return std::string("/GUI/AutoUpdate/") + name; }
    ulvo::refptr<Property> property(const char* name) { return map->getProperty(path(name)); }
    QString text(const char* name) { return StringTranslator::stringFromState(property(name)->state()); }
    bool on(const char* name) { return TwoStateTranslator::getStateFromState(property(name)->state()); }
    QByteArray bytes(const char* name)
    {
        const State state = property(name)->state();
        return state.size() > 0 ? QByteArray(state.data(), state.size()) : QByteArray();
    }
    QStringList list(const char* name)
    {
        return dynamic_cast<StringListTranslator*>(property(name)->translator().get())->getQStringList();
    }
    void setText(const char* name, const QString& value)
    {
        dynamic_cast<StringTranslator*>(property(name)->translator().get())->setString(value);
    }
    void setSwitch(const char* name, bool value)
    {
        dynamic_cast<TwoStateTranslator*>(property(name)->translator().get())->toggle(value);
    }
    void trigger(const char* name)
    {
        dynamic_cast<ActionTriggerTranslator*>(property(name)->translator().get())->trigger();
    }
    // A manual check of the server, until it has ended.
    bool check()
    {
        trigger("CheckForUpdates");
        return shelltest::processUntil([&] { return !updater->isChecking(); });
    }
};

} // namespace

TEST_F(AutoUpdaterTest, PublishesItsPropertiesUnderTheInterfaceNode)
{
    start();
    const std::vector<std::string> names { "GitHashString", "VersionString", "LastChecked", "CheckingUpdateServer",
        "UpdateAvailable", "CancelUpdate", "CheckForUpdates", "CheckForUpdatesQuiet", "CheckFileForUpdates",
        "DownloadUpdate", "UpdateWebPageUrl", "SkipUpdate", "UnSkipUpdate", "LatestVersion", "IgnoredUpdatesList",
        "IgnoredUpdates", "LatestVersionIgnored", "HasIgnoredUpdates", "ResetIgnoredUpdates", "AutoCheckForUpdates",
        "UpdatesXML", "LastError" };
    for (const std::string& name : names)
        EXPECT_TRUE(map->getProperty("/GUI/AutoUpdate/" + name)->translator()) << name;
    EXPECT_EQ(text("GitHashString"), "c27c25d");
    EXPECT_EQ(text("VersionString"), "1.3.3");
    EXPECT_EQ(text("UpdateWebPageUrl"), kDefaultPage);
    EXPECT_EQ(text("LatestVersion"), "1.3.3") << "the running version is the newest seen so far";
    EXPECT_FALSE(on("UpdateAvailable"));
    EXPECT_FALSE(on("AutoCheckForUpdates")) << "automatic checks wait for the user";
    EXPECT_EQ(
        dynamic_cast<TwoStateTranslator*>(property("CheckingUpdateServer")->translator().get())->getText(), "Idle");
    EXPECT_TRUE(ulvoAutoUpdater::is64Bit());
    EXPECT_FALSE(ulvoAutoUpdater::is32Bit());
}

TEST_F(AutoUpdaterTest, AFeedWithANewerReleaseForThisPlatformAnnouncesIt)
{
    const QByteArray feed = feedWith("   <version platform=\"mac\" number=\"1.9.0\"/>\n"
        + linuxRelease("1.3.5", "https://www.invalid/release/1.3.5") + linuxRelease("1.3.9"));
    const QString url = serve("SolvaneUpdates.xml", feed);
    start(url);
    EXPECT_FALSE(updater->isChecking()) << "automatic checks are off: the start asks nothing";

    ASSERT_TRUE(check());
    EXPECT_EQ(text("LastError"), "");
    EXPECT_EQ(text("LatestVersion"), "1.3.5");
    EXPECT_TRUE(on("UpdateAvailable"));
    EXPECT_FALSE(on("LatestVersionIgnored"));
    EXPECT_FALSE(on("CheckingUpdateServer"));
    EXPECT_EQ(text("UpdateWebPageUrl"), "https://www.invalid/release/1.3.5");
    EXPECT_EQ(bytes("UpdatesXML"), feed);
    const QString today
        = ulvoUtils::formatting::formatDate(QDateTime::currentDateTime(), QStringLiteral("ddd MMM d yyyy"));
    EXPECT_EQ(text("LastChecked"), today);
    ASSERT_EQ(server->received().size(), 1u);
    EXPECT_EQ(server->received().at(0)["path"].toString(), "/SolvaneUpdates.xml");
}

TEST_F(AutoUpdaterTest, FeedsAreReadByExactNamesForThisApplicationAndPlatform)
{
    struct Case {
        const char* what;
        QByteArray xml;
        bool usable;
        std::optional<QString> number;
        std::optional<QString> page;
    };
    const QByteArray mac = "   <version platform=\"mac\" number=\"2.0\"/>\n";
    const std::vector<Case> cases {
        { "the first release for linux",
            feedWith(mac + linuxRelease("1.4", "https://a.invalid/") + linuxRelease("1.5")), true,
            QStringLiteral("1.4"), QStringLiteral("https://a.invalid/") },
        { "no page", feedWith(linuxRelease("1.4")), true, QStringLiteral("1.4"), std::nullopt },
        { "only mac and Linux", feedWith(mac + "   <version platform=\"Linux\" number=\"3.0\"/>\n"), true, std::nullopt,
            std::nullopt },
        { "another application only", feedWith(linuxRelease("1.4"), "Other"), false, std::nullopt, std::nullopt },
        { "an element between the applications",
            "<u><application id=\"A\"/><other/><application id=\"Solvane\"><newest>" + linuxRelease("1.4")
                + "</newest></application></u>",
            false, std::nullopt, std::nullopt },
        { "elements before the first application",
            "<u><other/><application id=\"Solvane\"><newest>" + linuxRelease("1.4") + "</newest></application></u>",
            true, QStringLiteral("1.4"), std::nullopt },
        { "no newest", "<u><application id=\"Solvane\"/></u>", false, std::nullopt, std::nullopt },
        { "no version", "<u><application id=\"Solvane\"><newest><note/></newest></application></u>", false,
            std::nullopt, std::nullopt },
        { "the walk ends at another element",
            "<u><application id=\"Solvane\"><newest><version platform=\"mac\"/><note/>" + linuxRelease("1.4")
                + "</newest></application></u>",
            true, std::nullopt, std::nullopt },
        { "only the first newest counts",
            "<u><application id=\"Solvane\"><newest/><newest>" + linuxRelease("1.4") + "</newest></application></u>",
            false, std::nullopt, std::nullopt },
        { "prefixed names are other names",
            "<u xmlns:x=\"urn:x\"><x:application id=\"Solvane\"><newest>" + linuxRelease("1.4")
                + "</newest></x:application></u>",
            false, std::nullopt, std::nullopt },
    };
    for (const Case& c : cases) {
        const UpdateFeed::Result result = UpdateFeed::read(c.xml, QStringLiteral("Solvane"), QStringLiteral("linux"));
        EXPECT_TRUE(result.readable) << c.what;
        EXPECT_EQ(result.usable, c.usable) << c.what;
        EXPECT_EQ(result.release.has_value(), c.number.has_value()) << c.what;
        if (result.release && c.number) {
            EXPECT_EQ(result.release->number, *c.number) << c.what;
            EXPECT_EQ(result.release->page, c.page) << c.what;
        }
    }
}

TEST_F(AutoUpdaterTest, UnreadableFeedsAreReportedAndRefused)
{
    QByteArray deep;
    for (int i = 0; i <= UpdateFeed::kMaxDepth; ++i)
        deep += "<a>";
    const std::vector<std::pair<const char*, QByteArray>> cases {
        { "malformed", "<updates><application id=\"Solvane\"></updates>" },
        { "empty", QByteArray() },
        { "too deep", deep },
        { "entities", "<!DOCTYPE u [<!ENTITY a \"aaaa\">]><u a=\"&a;\"/>" },
        { "too large", feedWith(QByteArray(UpdateFeed::kMaxBytes, ' ')) },
    };
    for (const auto& [what, xml] : cases) {
        const UpdateFeed::Result result = UpdateFeed::read(xml, QStringLiteral("Solvane"), QStringLiteral("linux"));
        EXPECT_FALSE(result.readable) << what;
        EXPECT_TRUE(result.error && !result.error->message.isEmpty()) << what;
    }
}

TEST_F(AutoUpdaterTest, MalformedXmlFromTheServerLogsTheReadError)
{
    start(serve("SolvaneUpdates.xml", "<updates>\n<application id=\"Solvane\">\n</updates>"));
    testsupport::LogCapture log;
    ASSERT_TRUE(check());
    EXPECT_TRUE(log.contains("ULVOAutoUpdater read error:"));
    EXPECT_TRUE(log.contains("at line: 3 column:")) << "the position of the error";
    EXPECT_EQ(text("LastError"), "");
    EXPECT_EQ(bytes("UpdatesXML"), QByteArray());
    EXPECT_EQ(text("LastChecked"), "");
    EXPECT_EQ(text("LatestVersion"), "1.3.3");
}

TEST_F(AutoUpdaterTest, AFeedLargerThanOneMebibyteIsRefused)
{
    const QByteArray huge = feedWith(linuxRelease("9.0") + QByteArray(10 * 1024 * 1024, ' '));
    for (const char* name : { "big.xml", "big-nolength.xml" }) {
        start(serve(name, huge));
        testsupport::LogCapture log;
        ASSERT_TRUE(check()) << name;
        EXPECT_EQ(text("LastError"), "The update feed is larger than 1048576 bytes") << name;
        EXPECT_EQ(text("LatestVersion"), "1.3.3") << name;
        EXPECT_FALSE(on("CheckingUpdateServer"));
        EXPECT_EQ(bytes("UpdatesXML"), QByteArray());
    }
    // The same from a file: nothing happens.
    const QString file = feeds.filePath(QStringLiteral("big.xml"));
    testsupport::LogCapture log;
    setText("CheckFileForUpdates", file);
    EXPECT_EQ(text("CheckFileForUpdates"), "");
    ASSERT_TRUE(shelltest::processUntil([&] { return log.contains("is larger than 1048576 bytes"); }));
    EXPECT_EQ(text("LatestVersion"), "1.3.3");
}

TEST_F(AutoUpdaterTest, NetworkFailuresAreReportedAndChangeNothingElse)
{
    quint16 closedPort = 0;
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        closedPort = probe.serverPort();
    }
    start(QStringLiteral("http://127.0.0.1:%1/SolvaneUpdates.xml").arg(closedPort));
    ASSERT_TRUE(check());
    EXPECT_FALSE(text("LastError").isEmpty());
    EXPECT_EQ(text("LastChecked"), "");
    EXPECT_FALSE(on("CheckingUpdateServer"));

    start(serve("SolvaneUpdates.xml", feedWith(linuxRelease("1.3.5"))));
    ASSERT_TRUE(check());
    EXPECT_EQ(text("LastError"), "") << "a good check clears the error";
    setText("CheckFileForUpdates", feeds.filePath(QStringLiteral("missing.xml")));
    EXPECT_EQ(text("CheckFileForUpdates"), "");
}

TEST_F(AutoUpdaterTest, OnlyEncryptedOrLocalFeedAddressesAreAsked)
{
    testsupport::LogCapture log;
    start(QStringLiteral("http://updates.example/SolvaneUpdates.xml?key=secret"));
    ASSERT_TRUE(check());
    EXPECT_EQ(text("LastError"), "The update feed address is neither https nor on this machine");
    EXPECT_TRUE(log.contains("http://updates.example/SolvaneUpdates.xml"));
    EXPECT_FALSE(log.contains("secret"));
    EXPECT_FALSE(on("CheckingUpdateServer"));
}

TEST_F(AutoUpdaterTest, ChecksWhileARequestIsPending)
{
    // A server that reads requests and never answers. Requests are counted,
    // not connections: a request aborted before it was written leaves its
    // connection to the next one.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    // Each connection with what it has received.
    std::vector<std::pair<std::unique_ptr<QTcpSocket>, QByteArray>> connections;
    const auto requests = [&] {
        while (QTcpSocket* socket = silent.nextPendingConnection())
            connections.emplace_back(socket, QByteArray());
        std::size_t count = 0;
        for (auto& [socket, received] : connections) {
            received += socket->readAll();
            count += static_cast<std::size_t>(received.count("GET /SolvaneUpdates.xml"));
        }
        return count;
    };
    const auto requested
        = [&](std::size_t count) { return shelltest::processUntil([&] { return requests() >= count; }); };
    const QString url = QStringLiteral("http://127.0.0.1:%1/SolvaneUpdates.xml").arg(silent.serverPort());
    start(url);
    setSwitch("AutoCheckForUpdates", true);
    start(url);
    EXPECT_TRUE(updater->isChecking()) << "the start checks quietly when automatic checks are on";
    EXPECT_TRUE(on("CheckingUpdateServer"));
    ASSERT_TRUE(requested(1));

    trigger("CheckForUpdates");
    EXPECT_FALSE(on("CheckForUpdates"));
    trigger("CheckForUpdatesQuiet");
    ASSERT_TRUE(requested(2)) << "a quiet check starts again";
    setSwitch("AutoCheckForUpdates", false);
    trigger("CheckForUpdatesQuiet");
    EXPECT_TRUE(updater->isChecking()) << "a quiet check without automatic checks leaves the request";

    trigger("CancelUpdate");
    EXPECT_FALSE(updater->isChecking());
    EXPECT_FALSE(on("CheckingUpdateServer"));
    EXPECT_FALSE(on("CancelUpdate"));
    EXPECT_EQ(text("LastError"), "");
    EXPECT_EQ(requests(), 2u) << "the manual check while pending was dropped";
}

TEST_F(AutoUpdaterTest, VersionStateFollowsTheRunningVersion)
{
    start(QStringLiteral("https://updates.invalid/SolvaneUpdates.xml"), QStringLiteral("1.2.0"));
    EXPECT_EQ(text("LatestVersion"), "1.2.0");
    EXPECT_FALSE(on("UpdateAvailable"));
    updater->checkForUpdates(feedWith(linuxRelease("1.3.0")).constData());
    EXPECT_EQ(text("LatestVersion"), "1.3.0");
    EXPECT_TRUE(on("UpdateAvailable"));
    EXPECT_EQ(bytes("UpdatesXML"), QByteArray()) << "text handed in is not published";
    EXPECT_EQ(text("UpdateWebPageUrl"), kDefaultPage);
    updater->checkForUpdates(feedWith(linuxRelease("1.3.0", "https://www.invalid/1.3.0")).constData());
    EXPECT_TRUE(on("UpdateAvailable"));
    EXPECT_EQ(text("UpdateWebPageUrl"), "https://www.invalid/1.3.0");
    updater->checkForUpdates(feedWith(linuxRelease("1.2.9")).constData());
    EXPECT_EQ(text("UpdateWebPageUrl"), kDefaultPage) << "a release without a page: the default page";
    EXPECT_EQ(text("LatestVersion"), "1.3.0") << "an older feed changes nothing";

    updater->setCurrentVersion(QStringLiteral("1.2b"));
    updater->setCurrentVersion(QStringLiteral("1.1"));
    EXPECT_EQ(updater->currentVersion(), "1.2.0");
    updater->setCurrentVersion(QStringLiteral("1.3.0"));
    EXPECT_EQ(updater->currentVersion(), "1.3.0");
    EXPECT_FALSE(on("UpdateAvailable")) << "the running version caught up";
}

TEST_F(AutoUpdaterTest, IgnoredVersions)
{
    start(QStringLiteral("https://updates.invalid/SolvaneUpdates.xml"), QStringLiteral("1.3.0"));
    setText("SkipUpdate", "1.10.0");
    setText("SkipUpdate", "1.9.0");
    EXPECT_EQ(text("SkipUpdate"), "");
    EXPECT_EQ(text("IgnoredUpdatesList"), "1.9.0,1.10.0");
    EXPECT_EQ(list("IgnoredUpdates"), QStringList({ "1.9.0", "1.10.0" }));
    EXPECT_TRUE(on("HasIgnoredUpdates"));
    setText("SkipUpdate", "1.9.0");
    EXPECT_EQ(text("IgnoredUpdatesList"), "1.9.0,1.10.0") << "no version twice";

    setText("SkipUpdate", "1.2b");
    EXPECT_EQ(text("SkipUpdate"), "1.2b") << "an invalid version stays and does nothing";
    setText("UnSkipUpdate", "x");
    EXPECT_EQ(text("UnSkipUpdate"), "x");
    EXPECT_EQ(text("IgnoredUpdatesList"), "1.9.0,1.10.0");

    setText("UnSkipUpdate", "1.10.0");
    setText("UnSkipUpdate", "1.9.0");
    setText("SkipUpdate", "1.4.0");
    EXPECT_EQ(text("IgnoredUpdatesList"), "1.4.0");
    updater->checkForUpdates(feedWith(linuxRelease("1.3.5")).constData());
    EXPECT_EQ(text("LatestVersion"), "1.3.0") << "below the highest ignored version: not announced";
    EXPECT_FALSE(on("UpdateAvailable"));
    updater->checkForUpdates(feedWith(linuxRelease("1.4.0")).constData());
    EXPECT_EQ(text("LatestVersion"), "1.4.0");
    EXPECT_TRUE(on("UpdateAvailable"));
    EXPECT_TRUE(on("LatestVersionIgnored")) << "announced; the interface decides";

    setText("UnSkipUpdate", "1.4.0");
    EXPECT_FALSE(on("LatestVersionIgnored"));
    EXPECT_FALSE(on("HasIgnoredUpdates"));
    setText("SkipUpdate", "1.4.0");
    EXPECT_TRUE(on("LatestVersionIgnored"));
    trigger("ResetIgnoredUpdates");
    EXPECT_EQ(text("IgnoredUpdatesList"), "");
    EXPECT_TRUE(list("IgnoredUpdates").isEmpty());
    EXPECT_FALSE(on("LatestVersionIgnored"));
    EXPECT_FALSE(on("HasIgnoredUpdates"));
}

TEST_F(AutoUpdaterTest, OwnPropertiesRefuseWritesFromOthers)
{
    start();
    updater->checkForUpdates(feedWith(linuxRelease("1.3.5")).constData());
    for (const char* name : { "LatestVersion", "LastChecked", "UpdateWebPageUrl", "IgnoredUpdatesList", "LastError" }) {
        const QString before = text(name);
        setText(name, "9.9.9");
        map->stateReplace(path(name), StringTranslator::createInitialState("9.9.9", false));
        EXPECT_EQ(text(name), before) << name;
    }
    for (const char* name :
        { "UpdateAvailable", "CheckingUpdateServer", "LatestVersionIgnored", "HasIgnoredUpdates" }) {
        const bool before = on(name);
        setSwitch(name, !before);
        EXPECT_EQ(on(name), before) << name;
    }
    map->stateReplace(path("UpdatesXML"), ByteArrayTranslator::createInitialState(QByteArray("<x/>")));
    EXPECT_EQ(bytes("UpdatesXML"), QByteArray());
    map->stateReplace(path("IgnoredUpdates"), StringListTranslator::createInitialState(0, 0, { "1.0" }, 0, false));
    EXPECT_TRUE(list("IgnoredUpdates").isEmpty());
}

TEST_F(AutoUpdaterTest, TheInterfaceWritesRequestsButNotResults)
{
    static std::once_flag once;
    std::call_once(once, [] { stateMapPatchQml(); });
    start();
    updater->checkForUpdates(feedWith(linuxRelease("1.3.5")).constData());
    QQmlEngine engine;
    VantorScriptRoot root(map.get(), nullptr, {});
    engine.rootContext()->setContextProperty(QStringLiteral("Vantor"), &root);
    QQmlExpression script(engine.rootContext(), nullptr,
        QStringLiteral("Vantor.getProperty('/GUI/AutoUpdate/LatestVersion').translator.string = '9.9.9';"
                       "Vantor.getProperty('/GUI/AutoUpdate/UpdateAvailable').translator.state = false;"
                       "Vantor.getProperty('/GUI/AutoUpdate/SkipUpdate').translator.string = '1.3.5';"
                       "Vantor.getProperty('/GUI/AutoUpdate/LatestVersion').translator.string"));
    EXPECT_EQ(script.evaluate().toString(), "1.3.5");
    EXPECT_FALSE(script.hasError()) << script.error().toString().toStdString();
    EXPECT_TRUE(on("UpdateAvailable"));
    EXPECT_EQ(text("IgnoredUpdatesList"), "1.3.5") << "requests pass";
    EXPECT_TRUE(on("LatestVersionIgnored"));
}

TEST_F(AutoUpdaterTest, SavedChoicesComeBackAtTheNextStart)
{
    start(QStringLiteral("https://updates.invalid/SolvaneUpdates.xml"), QStringLiteral("1.3.0"));
    setSwitch("AutoCheckForUpdates", true);
    setText("SkipUpdate", "1.3.2");
    setText("SkipUpdate", "1.3.1");
    updater->checkForUpdates(feedWith(linuxRelease("1.3.5")).constData());
    ASSERT_TRUE(on("UpdateAvailable"));
    const QString checked = text("LastChecked");
    const QString file = feeds.filePath(QStringLiteral("VantorGuiState.json"));
    ulvo::refptr<StateSerializer> serializer(new StateSerializer(map.get()));
    ASSERT_TRUE(serializer->saveToFile(file, { QStringLiteral("/GUI/") }, QStringLiteral("1.3.0")));

    newTree();
    ulvo::refptr<StateDeSerializer> deserializer(new StateDeSerializer(map.get(), QStringLiteral("1.3.0")));
    ASSERT_TRUE(deserializer->setupForReading(deserializer->rootFromFile(file)));
    map->setStateDeSerializer(deserializer.get());
    // The server is not asked: the address is refused, so a request would show as an error.
    start(QStringLiteral("http://updates.example/SolvaneUpdates.xml"), QStringLiteral("1.3.0"));
    map->setStateDeSerializer(nullptr);
    EXPECT_TRUE(on("AutoCheckForUpdates"));
    EXPECT_EQ(text("LastError"), "The update feed address is neither https nor on this machine")
        << "the start checked quietly";
    EXPECT_EQ(text("IgnoredUpdatesList"), "1.3.1,1.3.2");
    EXPECT_EQ(list("IgnoredUpdates"), QStringList({ "1.3.1", "1.3.2" }));
    EXPECT_EQ(updater->highestIgnoredUpdate(), "1.3.2");
    EXPECT_TRUE(on("HasIgnoredUpdates"));
    EXPECT_EQ(text("LatestVersion"), "1.3.5");
    EXPECT_TRUE(on("UpdateAvailable"));
    EXPECT_EQ(text("LastChecked"), checked);
    EXPECT_EQ(text("UpdateWebPageUrl"), kDefaultPage) << "not saved";
}

TEST_F(AutoUpdaterTest, DownloadOpensOnlyWebPages)
{
    start();
    const std::vector<std::pair<QByteArray, bool>> cases {
        { "https://www.invalid/release/1.3.5", true },
        { "http://www.invalid/release", true },
        { "file:///etc/passwd", false },
        { "ftp://www.invalid/Solvane.tar", false },
        { "javascript:alert(1)", false },
        { "/usr/bin/true", false },
    };
    for (const auto& [page, opens] : cases) {
        pages.opened.clear();
        updater->checkForUpdates(feedWith(linuxRelease("1.3.5", page)).constData());
        testsupport::LogCapture log;
        trigger("DownloadUpdate");
        EXPECT_FALSE(on("DownloadUpdate"));
        if (opens) {
            ASSERT_EQ(pages.opened.size(), 1u) << page.constData();
            EXPECT_EQ(pages.opened.at(0), QUrl(QString::fromLatin1(page)));
        } else {
            EXPECT_TRUE(pages.opened.empty()) << page.constData();
            EXPECT_TRUE(log.contains("only http and https pages are opened")) << page.constData();
        }
    }
}

TEST_F(AutoUpdaterTest, FeedFilesAreReadOnThePoolAndNotPublished)
{
    start();
    const QString file = feeds.filePath(QStringLiteral("DeviceUpdates.xml"));
    {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(feedWith(linuxRelease("1.3.7")));
    }
    setText("CheckFileForUpdates", file);
    EXPECT_EQ(text("CheckFileForUpdates"), "");
    ASSERT_TRUE(shelltest::processUntil([&] { return text("LatestVersion") == "1.3.7"; }));
    EXPECT_TRUE(on("UpdateAvailable"));
    EXPECT_EQ(bytes("UpdatesXML"), QByteArray());
    EXPECT_FALSE(on("CheckingUpdateServer"));
    EXPECT_EQ(text("LastError"), "");
}

TEST_F(AutoUpdaterTest, TheMainWindowCreatesTheCheckerWithTheProgramsIdentity)
{
    VantorIdentity::publish(QCoreApplication::instance());
    {
        const ulvo::refptr<VantorGUI> window(new VantorGUI(nullptr, map.get(), nullptr, nullptr, nullptr, nullptr,
            nullptr, ulvo::refptr<ulvoNetworkExchange::AbstractNetwork>()));
        EXPECT_EQ(text("VersionString"), "1.3.3");
        EXPECT_EQ(text("GitHashString"), "c27c25d");
        EXPECT_EQ(text("UpdateWebPageUrl"), "http://www.invalid/UpdateSolvane/");
        EXPECT_EQ(text("LastError"), "") << "no check at the start while automatic checks are off";
    }
    EXPECT_EQ(text("VersionString"), "1.3.3") << "the properties stay in the tree";
}

#include "autoupdater_test.moc"
