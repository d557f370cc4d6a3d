// The whole program offscreen in a home of its own, with skins of the test's
// own that print through console.warn: a broken skin's error page, the
// interface state across a restart, the window's close request, and eco
// mode's frame cap on an X server of its own (scripts/with-xvfb).
#include "testsupport/besideprogram.h"
#include "app/programrun.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cctype>

namespace
{

using shelltest::ProgramRun;
using shelltest::TestHome;

const QByteArray kComplete = "Progress: 100 % : Complete";
const QByteArray kFailed = "The interface failed to load:";
const QByteArray kErrorPage = "Showing the QML error page:";

// A skin folder holding `mainQml` as its main file.
class TestSkin
{
public:
    explicit TestSkin(const QByteArray& mainQml)
    {
        QFile file(m_folder.filePath(QStringLiteral("main.qml")));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(mainQml);
    }
    QString path() const { return m_folder.path(); }

private:
    QTemporaryDir m_folder;
};

const QByteArray kBrokenSkin = "import QtQuick 2.12\n"
                               "Item {\n"
                               "    Component.onCompleted: console.warn('never printed')\n"
                               "    property int broken: \n"
                               "}\n";

// First run: switches tooltips off, picks the collapsed view, sets a saved
// scripted switch, and quits. Later runs print what came back and how the
// views' redirects behave, and quit.
const QByteArray kStateSkin = R"(import QtQuick 2.12
Item {
    function tr(path) { return Vantor.getProperty(path).translator }
    Component.onCompleted: {
        Vantor.createProperty("Remembered", true, 1)
        if (tr("/GUI/TooltipMode").state) {
            tr("/GUI/TooltipMode").state = false
            tr("/GUI/Views/View").index = 1
            tr("/GUI/Scripted/Remembered").state = true
            console.warn("state skin: first run")
        } else {
            console.warn("state skin: tooltips " + tr("/GUI/TooltipMode").state + " view "
                + tr("/GUI/Views/View").index + " remembered " + tr("/GUI/Scripted/Remembered").state)
            tr("/GUI/Views/ShowFx").state = true
            console.warn("state skin: collapsed fx " + tr("/GUI/Views/Collapsed/ShowFx").state
                + " default fx " + tr("/GUI/Views/Default/ShowFx").state
                + " collapsed pads editable " + tr("/GUI/Views/Collapsed/ShowPads").editable)
        }
        Vantor.quit()
    }
}
)";

// Asks the window to close once it is shown.
const QByteArray kClosingSkin = R"(import QtQuick 2.12
Item {
    Timer {
        interval: 1; running: true
        onTriggered: {
            MainWindow.close()
            console.warn("closing skin: quit " + Vantor.getProperty("/Client/Quit").translator.state
                + " visible " + MainWindow.visible)
        }
    }
}
)";

// Counts the window's frames for two seconds while an item turns, prints
// the rate and quits.
const QByteArray kAnimatedSkin = R"(import QtQuick 2.12
Item {
    property int frames: 0
    property double started: 0
    Rectangle {
        anchors.centerIn: parent; width: 200; height: 200; color: "red"
        RotationAnimation on rotation { from: 0; to: 360; duration: 1000; loops: Animation.Infinite }
    }
    Connections { target: MainWindow; function onFrameSwapped() { frames++ } }
    Timer { interval: 500; running: true; onTriggered: { frames = 0; started = Date.now(); measure.start() } }
    Timer {
        id: measure; interval: 2000
        onTriggered: {
            console.warn("animated skin: frames per second " + (frames * 1000 / (Date.now() - started)).toFixed(1))
            Vantor.quit()
        }
    }
}
)";

QStringList skinArguments(const TestSkin& skin, const QStringList& more = {})
{
    return QStringList { QStringLiteral("-noSplashScreen"), QStringLiteral("-skindir"), skin.path() } + more;
}

QByteArray output(const ProgramRun& run)
{
    return run.out() + run.err();
}

} // namespace

TEST(GuiProgram, ABrokenSkinShowsTheErrorPageAtOnceInDebugModeAndAfterThreeTriesOtherwise)
{
    struct Case {
        bool debug;
        int tries;
    };
    for (const Case c : { Case { true, 1 }, Case { false, 3 } }) {
        SCOPED_TRACE(c.debug ? "-aaa" : "plain");
        const TestHome home;
        const TestSkin skin(kBrokenSkin);
        ProgramRun run(home, skinArguments(skin, c.debug ? QStringList { QStringLiteral("-aaa") } : QStringList()));
        ASSERT_TRUE(run.waitForOutput(kErrorPage)) << output(run).constData();
        ASSERT_TRUE(run.waitForOutput(kComplete)) << output(run).constData();
        const QByteArray all = output(run);
        const int page = all.indexOf(kErrorPage);
        EXPECT_EQ(all.left(page).count(kFailed), c.tries) << all.constData();
        EXPECT_TRUE(all.mid(page).contains("main.qml")) << "the page's text names the file";
        EXPECT_FALSE(all.contains("never printed"));
        EXPECT_TRUE(run.isRunning()) << "the program keeps running with the page";
        run.signal(SIGTERM);
        EXPECT_EQ(run.waitForExit(), 0) << output(run).constData();
        EXPECT_EQ(output(run).count(kErrorPage), 1) << "no endless reloading";
    }
}

TEST(GuiProgram, TheInterfaceStateSurvivesARestart)
{
    const TestHome home;
    const TestSkin skin(kStateSkin);
    const QString stateFile = home.userDataFolder() + QStringLiteral("/State/VantorGuiState.json");
    {
        ProgramRun run(home, skinArguments(skin));
        ASSERT_TRUE(run.waitForOutput("state skin: first run")) << output(run).constData();
        EXPECT_EQ(run.waitForExit(), 0) << output(run).constData();
    }
    ASSERT_TRUE(QFile::exists(stateFile)) << stateFile.toStdString();
    {
        ProgramRun run(home, skinArguments(skin));
        ASSERT_TRUE(run.waitForOutput("state skin: collapsed")) << output(run).constData();
        EXPECT_TRUE(output(run).contains("state skin: tooltips false view 1 remembered true"))
            << output(run).constData();
        EXPECT_TRUE(
            output(run).contains("state skin: collapsed fx true default fx false collapsed pads editable false"))
            << output(run).constData();
        EXPECT_EQ(run.waitForExit(), 0) << output(run).constData();
    }
}

TEST(GuiProgram, AFirstCloseOfTheWindowOnlyTurnsQuitOn)
{
    const TestHome home;
    const TestSkin skin(kClosingSkin);
    ProgramRun run(home, skinArguments(skin));
    ASSERT_TRUE(run.waitForOutput("closing skin:")) << output(run).constData();
    EXPECT_TRUE(output(run).contains("closing skin: quit true visible true")) << output(run).constData();
    // The quit road then ends the program.
    EXPECT_EQ(run.waitForExit(), 0) << output(run).constData();
    EXPECT_TRUE(output(run).contains("Vantor shut down. Return code 0"));
}

TEST(GuiProgram, EcoModeCapsTheFramesOnAnXServer)
{
    struct Case {
        bool eco;
        double atMost;
        double moreThan;
    };
    for (const Case c : { Case { true, 31.0, 0.0 }, Case { false, 1000.0, 45.0 } }) {
        SCOPED_TRACE(c.eco ? "-ecoMode" : "no cap");
        const TestHome home;
        const TestSkin skin(kAnimatedSkin);
        ProgramRun run(home, skinArguments(skin, c.eco ? QStringList { QStringLiteral("-ecoMode") } : QStringList()),
            { testsupport::besideProgram(WITH_XVFB_PATH) });
        const QByteArray marker = "animated skin: frames per second ";
        ASSERT_TRUE(run.waitForOutput(marker)) << output(run).constData();
        const QByteArray all = output(run);
        const int at = all.indexOf(marker) + marker.size();
        int end = at;
        while (end < all.size() && (std::isdigit(static_cast<unsigned char>(all.at(end))) || all.at(end) == '.'))
            ++end;
        const double perSecond = all.mid(at, end - at).toDouble();
        EXPECT_LE(perSecond, c.atMost);
        EXPECT_GT(perSecond, c.moreThan) << all.constData();
        EXPECT_EQ(run.waitForExit(), 0) << output(run).constData();
    }
}
