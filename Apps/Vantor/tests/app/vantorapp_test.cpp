// The application's pieces in this process: network switches and services,
// quit requests, the main window's close request and the user folders.
#include "VantorApplication.h"
#include "VantorIdentity.h"
#include "VantorStateMap.h"
#include "VantorTranslatorFactory.h"
#include "app/VantorApp.h"
#include "app/VantorGUI.h"
#include "shelltestsupport.h"

#include "state/translators/stringtranslator.h"
#include "state/translators/twostatetranslator.h"
#include "testsupport/logcapture.h"

#include <QCloseEvent>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QQuickView>

namespace
{

ulvo::refptr<VantorStateMap> newStateMap()
{
    return ulvo::refptr<VantorStateMap>(new VantorStateMap(new VantorTranslatorFactory));
}

// Counts the close events that reach the application object.
class CloseCounter : public QObject
{
public:
    int count = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == QCoreApplication::instance() && event->type() == QEvent::Close)
            ++count;
        return false;
    }
};

} // namespace

TEST(VantorApp, NetworkSwitches)
{
    struct Case {
        QStringList arguments;
        bool networkByDefault;
        bool network;
        bool syncing;
        bool fileTransfer;
    };
    const Case cases[] = {
        { {}, false, false, false, false },
        { { "-enableNetwork" }, false, true, false, false },
        { { "-enableNetwork", "-disableNetwork" }, false, false, false, false },
        { {}, true, true, false, false },
        { { "-disableNetwork" }, true, false, false, false },
        { { "-enableFileTransfer" }, false, false, false, false },
        { { "-enableFileTransfer", "-enableNetwork" }, false, true, false, true },
        { { "-enableFileTransfer", "-enableNetwork", "-disableFileTransfer" }, false, true, false, false },
        { { "-enableSyncingOverNetwork" }, false, false, true, false },
        { { "-EnableNetwork" }, false, false, false, false },
    };
    for (const Case& c : cases) {
        QObject application;
        application.setProperty("EnableNetworkDefault", c.networkByDefault);
        application.setProperty("EnableSyncingOverNetworkDefault", false);
        application.setProperty("EnableFiletransferDefault", false);
        const VantorApp::NetworkSwitches switches = VantorApp::readNetworkSwitches(c.arguments, &application);
        EXPECT_EQ(switches.network, c.network) << c.arguments.join(' ').toStdString();
        EXPECT_EQ(switches.syncing, c.syncing) << c.arguments.join(' ').toStdString();
        EXPECT_EQ(switches.fileTransfer, c.fileTransfer) << c.arguments.join(' ').toStdString();
    }
}

TEST(VantorApp, OfferedServicesInTheirOrder)
{
    const auto names = [](const VantorApp::NetworkSwitches& switches) {
        QStringList result;
        for (const ulvoNetworkExchange::ServiceInfo& service : VantorApp::offeredServices(switches))
            result.append(service.name + (service.lowDelay ? "+" : ""));
        return result.join(' ');
    };
    EXPECT_EQ(names({ true, false, false }), "StateMap Broadcast+ TimeSynchronization+ BeatInfo+");
    EXPECT_EQ(names({ true, true, true }), "StateMap Broadcast+ Syncing+ TimeSynchronization+ BeatInfo+ FileTransfer+");
}

TEST(VantorApp, SplashScreenSwitch)
{
    const ulvo::refptr<VantorStateMap> map = newStateMap();
    EXPECT_FALSE(VantorApp::showsSplashScreen({ "Solvane" }, map.get())) << "the configuration asks for none";
    map->registerProperty(
        "/Configuration/SplashScreen", StringTranslator::createInitialState(std::string("True"), false), true);
    EXPECT_TRUE(VantorApp::showsSplashScreen({ "Solvane" }, map.get()));
    EXPECT_FALSE(VantorApp::showsSplashScreen({ "Solvane", "-noSplashScreen" }, map.get()));
    EXPECT_TRUE(VantorApp::showsSplashScreen({ "Solvane", "-NoSplashScreen" }, map.get()));
}

TEST(VantorApp, AQuitRequestFirstTurnsTheTwoStateQuitPropertyOn)
{
    const ulvo::refptr<VantorStateMap> map = newStateMap();
    const ulvo::refptr<Property> quit = map->registerProperty(
        "/Client/Quit", TwoStateTranslator::createInitialState(false, false, "Off", "On", false), true);
    auto* twoState = dynamic_cast<TwoStateTranslator*>(quit->translator().get());
    ASSERT_NE(twoState, nullptr);

    EXPECT_TRUE(VantorApplication::deferQuitRequest(quit.get()));
    EXPECT_TRUE(twoState->state());
    EXPECT_FALSE(VantorApplication::deferQuitRequest(quit.get())) << "the second request ends the program";

    const ulvo::refptr<Property> text
        = map->registerProperty("/Client/Text", StringTranslator::createInitialState("x", false), true);
    EXPECT_FALSE(VantorApplication::deferQuitRequest(text.get()));
    EXPECT_FALSE(VantorApplication::deferQuitRequest(map->getProperty("/Client/Untyped").get()));
    EXPECT_FALSE(VantorApplication::deferQuitRequest(nullptr));
}

TEST(VantorGUI, ClosingTheWindowTurnsQuitOnItself)
{
    const ulvo::refptr<VantorStateMap> map = newStateMap();
    const ulvo::refptr<Property> quit = map->registerProperty(
        "/Client/Quit", TwoStateTranslator::createInitialState(false, false, "Off", "On", false), true);
    const ulvo::refptr<VantorGUI> gui(new VantorGUI(nullptr, map.get(), nullptr, nullptr, nullptr, nullptr, nullptr,
        ulvo::refptr<ulvoNetworkExchange::AbstractNetwork>()));
    gui->init();
    EXPECT_EQ(gui->view()->title(), "Solvane");

    CloseCounter counter;
    QCoreApplication::instance()->installEventFilter(&counter);
    QCloseEvent close;
    QCoreApplication::sendEvent(gui->view(), &close);
    QCoreApplication::instance()->removeEventFilter(&counter);

    EXPECT_EQ(counter.count, 0) << "the application is not asked";
    EXPECT_FALSE(close.isAccepted()) << "the window stays until the quit road closes it";
    EXPECT_TRUE(dynamic_cast<TwoStateTranslator*>(quit->translator().get())->state());
    // The queued quit of the application is not for this test program.
    QCoreApplication::removePostedEvents(QCoreApplication::instance(), QEvent::MetaCall);
}

TEST(VantorApp, UserFoldersAreMadeInTheUserDataFolder)
{
    shelltest::TestHome home;
    home.enter();
    VantorIdentity::publish(QCoreApplication::instance());
    const ulvo::refptr<VantorStateMap> map = newStateMap();
    map->registerProperty(
        "/Configuration/Name", StringTranslator::createInitialState(std::string("KS05"), false), true);

    const VantorApp::PathMap paths = VantorApp::buildPathMap(map.get());
    const QString userData = home.userDataFolder();
    EXPECT_EQ(QString::fromStdString(paths.at("UserDataDir")), userData);
    EXPECT_EQ(QString::fromStdString(paths.at("StateDirectory")), userData + "/State");
    EXPECT_TRUE(QFileInfo(userData + "/State").isDir());
    EXPECT_TRUE(QString::fromStdString(paths.at("VANTORLibrary")).endsWith("/Korvel Library"));
    EXPECT_TRUE(QFileInfo(QString::fromStdString(paths.at("VANTORLibrary"))).isDir());
    EXPECT_EQ(paths.at("KnownDeviceList"), "vfs:/Devices/KS05/KnownDevices.xml");
}

TEST(VantorApp, FrozenProbesAreLoggedAndNothingEnds)
{
    const testsupport::LogCapture log;
    const ulvoFreezeDetector::ProbePtr probe
        = ulvoFreezeDetector::Controller::get()->createProbe(QStringLiteral("Stuck"), 1);
    VantorApp::freezeCallback({ probe });
    const QStringList lines = log.captured();
    EXPECT_TRUE(lines.join('\n').contains("probes have frozen:")) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines.join('\n').contains("* Stuck") || lines.join('\n').contains("*Stuck"))
        << lines.join('\n').toStdString();
}

TEST(VantorApp, DirectorySocketCountsLogOnlyNewHighs)
{
    QLoggingCategory::setFilterRules(QStringLiteral("ulvo.vantor.network.info=true"));
    QStringList lines;
    {
        const testsupport::LogCapture log;
        VantorApp app;
        for (const int count : { 2, 5, 3 })
            app.onNumberOfDirectorySocketsChanged(count);
        lines = log.captured().filter(QStringLiteral("Number of directory sockets changed:"));
    }
    QLoggingCategory::setFilterRules(QString());
    ASSERT_EQ(lines.size(), 2) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines.at(0).endsWith(" 2"));
    EXPECT_TRUE(lines.at(1).endsWith(" 5"));
}
