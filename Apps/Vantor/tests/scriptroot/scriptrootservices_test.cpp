// The script root's services as QML reaches them: the root is the context
// property "Vantor" of a real QML engine.

#include "VantorScriptRoot.h"
#include "VantorStateMap.h"
#include "VantorTranslatorFactory.h"
#include "waveform/DrumPatternRenderer.h"
#include "shelltestsupport.h"

#include "state/translators/integertranslator.h"
#include "state/translators/stringtranslator.h"
#include "testsupport/logcapture.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QWindow>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>

#include <memory>

namespace
{

// Opens the dialog plumbing to the test: the chosen name is handed in
// directly instead of through a dialog.
class TestScriptRoot : public VantorScriptRoot
{
public:
    using VantorScriptRoot::beginDialog;
    using VantorScriptRoot::getScreenShot;
    using VantorScriptRoot::hasCommandLineArgument;
    using VantorScriptRoot::setFileName;
    using VantorScriptRoot::VantorScriptRoot;
};

class ScriptRootServicesTest : public ::testing::Test
{
protected:
    ScriptRootServicesTest()
    {
        home.enter();
        QDir().mkpath(home.userDataFolder());
        map->captureIdleThreadId();
        engine.rootContext()->setContextProperty("Vantor", root.get());
    }

    // Evaluates the JavaScript expression `expression` in QML.
    QVariant evaluate(const QString& expression)
    {
        QQmlComponent component(&engine);
        component.setData(("import QtQml 2.15\nQtObject { property var result: " + expression + " }").toUtf8(),
            QUrl("qrc:/servicestest.qml"));
        std::unique_ptr<QObject> object(component.create());
        EXPECT_TRUE(object) << component.errorString().toStdString();
        return object ? object->property("result") : QVariant();
    }

    QString stringAt(const char* path) { return StringTranslator::stringFromState(map->getProperty(path)->state()); }

    shelltest::TestHome home;
    ulvo::refptr<VantorStateMap> map { new VantorStateMap(new VantorTranslatorFactory) };
    ulvo::refptr<TestScriptRoot> root { new TestScriptRoot(map.get(), nullptr, {}) };
    QQmlEngine engine;
};

} // namespace

TEST_F(ScriptRootServicesTest, ExecuteCommandGivesTheTrimmedOutput)
{
    EXPECT_EQ(evaluate(R"(Vantor.executeCommand("printf ' hi \\n'"))").toString(), "hi");
    EXPECT_EQ(evaluate(R"(Vantor.executeCommand("echo out; echo err >&2"))").toString(), "out");
}

TEST_F(ScriptRootServicesTest, TextFilesStayInsideTheProgramsFolders)
{
    const QString inside = QUrl::fromLocalFile(home.userDataFolder() + "/notes.txt").toString();
    const QString outside = QUrl::fromLocalFile(home.home() + "/notes.txt").toString();
    EXPECT_EQ(evaluate("Vantor.writeTextToFile('qrc:/notes.txt', 'x')").toString(),
        "Unable to write to file: qrc:/notes.txt does not match file scheme");
    EXPECT_TRUE(evaluate("Vantor.writeTextToFile('" + outside + "', 'x')")
                    .toString()
                    .startsWith("Unable to write text to file: "));
    EXPECT_FALSE(QFile::exists(home.home() + "/notes.txt"));

    EXPECT_EQ(evaluate("Vantor.writeTextToFile('" + inside + "', 'Set 1')").toString(), "");
    EXPECT_EQ(evaluate("Vantor.writeTextToFile('" + inside + "', '+', true)").toString(), "");
    EXPECT_EQ(evaluate("Vantor.getTextFromFile('" + inside + "')").toString(), "Set 1+");
    EXPECT_EQ(evaluate("Vantor.removeFile('" + inside + "')").toString(), "");
    EXPECT_EQ(evaluate("Vantor.getTextFromFile('" + inside + "')").toString(),
        "Couldn't find " + home.userDataFolder() + "/notes.txt");
}

TEST_F(ScriptRootServicesTest, UrlsListsAndTexts)
{
    EXPECT_EQ(evaluate("Vantor.localFileFromUrl('qrc:/qml/Main.qml')").toString(), ":/qml/Main.qml");
    EXPECT_EQ(evaluate("Vantor.contains(['a', ''], '')").toBool(), false);
    EXPECT_EQ(evaluate("Vantor.removeFileTypesFromList(['.MP3'], ['a.mp3', 'b.wav'])").toStringList(),
        QStringList { "b.wav" });
    EXPECT_EQ(evaluate("Vantor.roundNumber(1.005, 1)").toString(), "1.0");
    EXPECT_EQ(evaluate("Vantor.isDirectory('file://" + home.home() + "')").toBool(), true);
    EXPECT_EQ(evaluate("Vantor.urlExists('file://" + home.home() + "/none')").toBool(), false);
    EXPECT_EQ(evaluate("Vantor.entryList('" + home.home() + "', ['.local'], false)").toStringList(), QStringList {});
    EXPECT_EQ(evaluate("Vantor.hasCommandLineArgument('-NOSUCHSWITCH')").toBool(), false);
    EXPECT_EQ(evaluate("Vantor.resolvePath('" + home.home() + "/../home/.')").toString(),
        QFileInfo(home.home()).canonicalFilePath());
}

TEST_F(ScriptRootServicesTest, SetFileNameWritesTheChosenNameIntoTheProperty)
{
    root->beginDialog("/GUI/Export/File", true, false, "*.m3u8");
    EXPECT_FALSE(root->setFileName("")); // cancelled: the target stays, the filter goes
    EXPECT_FALSE(map->getProperty("/GUI/Export/File")->stateType() == StringTranslator::kStateType);
    EXPECT_TRUE(root->setFileName(home.home() + "/set"));
    EXPECT_EQ(stringAt("/GUI/Export/File"), home.home() + "/set"); // the filter went with the cancel

    root->beginDialog("/GUI/Export/File", true, false, "*.m3u8");
    EXPECT_TRUE(root->setFileName(home.home() + "/set"));
    EXPECT_EQ(stringAt("/GUI/Export/File"), home.home() + "/set.m3u8");
    EXPECT_FALSE(root->setFileName(home.home() + "/again")); // the target is used up

    map->registerProperty("/GUI/Number", IntegerTranslator::createInitialState(3, 0, 10), true);
    testsupport::LogCapture log;
    root->beginDialog("/GUI/Number", false, false, "");
    EXPECT_TRUE(root->setFileName(home.home() + "/x"));
    EXPECT_EQ(map->getProperty("/GUI/Number")->stateType(), IntegerTranslator::kStateType);
    EXPECT_TRUE(log.messages().contains("warning: error: string type expected"))
        << log.messages().join("\n").toStdString();
}

TEST_F(ScriptRootServicesTest, ModelsAndRenderers)
{
    map->registerProperty(
        "/Client/Assignments/Pad/Assignment/Name", StringTranslator::createInitialState("x", false), true);
    std::unique_ptr<QAbstractItemModel> model(root->getStateMapModel("/Client/Assignments/Pad", 0));
    ASSERT_TRUE(model);
    // The model fills itself on its rebuild; asked at once, it builds now.
    ASSERT_TRUE(QMetaObject::invokeMethod(model.get(), "buildEntries"));
    ASSERT_EQ(model->rowCount(), 1);
    const QModelIndex folder = model->index(0, 0);
    EXPECT_EQ(folder.data().toString(), "Assignment");
    EXPECT_EQ(model->index(0, 0, folder).data(model->roleNames().key("childPath")).toString(),
        "/Client/Assignments/Pad/Assignment/Name");
    EXPECT_EQ(QQmlEngine::objectOwnership(model.get()), QQmlEngine::JavaScriptOwnership);
    std::unique_ptr<DrumPatternRenderer> renderer(root->createDrumPatternRenderer());
    EXPECT_TRUE(renderer);
    EXPECT_EQ(QQmlEngine::objectOwnership(renderer.get()), QQmlEngine::CppOwnership);
}

TEST_F(ScriptRootServicesTest, WindowsArgumentsAndTheScreenshot)
{
    QWindow window;
    root->fullscreenWindowOnScreen(&window, 0, QWindow::Windowed);
    EXPECT_TRUE(window.isVisible());
    root->fullscreenWindowOnScreen(&window, 7, QWindow::Hidden); // placed once: nothing changes
    EXPECT_TRUE(window.isVisible());
    QWindow other;
    other.show();
    root->fullscreenWindowOnScreen(&other, 7, QWindow::Hidden); // an unknown place is still a screen
    EXPECT_FALSE(other.isVisible());
    {
        // A number that is no visibility places nothing, and the window can still be placed later.
        testsupport::LogCapture log;
        QWindow third;
        root->fullscreenWindowOnScreen(&third, 0, 99);
        EXPECT_FALSE(third.isVisible());
        EXPECT_TRUE(log.contains("unknown visibility"));
        root->fullscreenWindowOnScreen(&third, 0, QWindow::Windowed);
        EXPECT_TRUE(third.isVisible());
    }
    root->raise(); // no main window: nothing to do
    root->setGeometry(100, 100);

    EXPECT_TRUE(root->hasCommandLineArgument(QCoreApplication::arguments().first().toUpper()));
    EXPECT_FALSE(root->hasCommandLineArgument("-noSplashScreen"));

    const QPixmap shot = root->getScreenShot();
    EXPECT_EQ(QFile::exists(home.userDataFolder() + "/screenshot.png"), !shot.isNull());
}
