// The script root as the interface's QML reaches it (the context property
// "Vantor" of a real engine): property wrappers, scripted properties, debug
// values, configuration queries, quit requests and reasons, controllers and
// the MIDI device objects.

#include "VantorScriptRoot.h"

#include "VantorStateMap.h"
#include "app/VantorGUI.h"
#include "VantorTranslatorFactory.h"
#include "qmltestsupport.h"

#include "state/translators/stringlisttranslator.h"
#include "state/translators/stringmaptranslator.h"
#include "state/translators/stringtranslator.h"
#include "state/translators/twostatetranslator.h"

#include "testsupport/logcapture.h"
#include "ulvo/key.h"

#include <QFile>
#include <QQmlContext>
#include <QQmlExpression>
#include <QQuickView>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace
{

const char* const kMidiDevices = "/Client/Assignments/MidiDevices";

class ScriptRootTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        qmltest::registerTypes();
        map->captureIdleThreadId();
        QuitReasonWriter::resetReason();
        engine.rootContext()->setContextProperty(QStringLiteral("Vantor"), root.get());
    }

    // The value of a QML expression evaluated where the interface runs.
    QVariant evaluate(const QString& code)
    {
        QQmlExpression expression(engine.rootContext(), nullptr, code);
        const QVariant value = expression.evaluate();
        EXPECT_FALSE(expression.hasError())
            << code.toStdString() << ": " << expression.error().toString().toStdString();
        return value;
    }

    void setText(const char* path, const char* text)
    {
        map->registerProperty(path, StringTranslator::createInitialState(text, false), true);
    }

    void setMidiDevices(const QStringList& devices, int current)
    {
        map->registerProperty(
            kMidiDevices, StringListTranslator::createInitialState(current, 0, devices, 0, false), true);
    }

    bool switchOn(const char* path)
    {
        const ulvo::refptr<Translator> translator = map->getProperty(path)->translator();
        auto* twoState = dynamic_cast<TwoStateTranslator*>(translator.get());
        return twoState && twoState->state();
    }

    ulvo::refptr<VantorStateMap> map { new VantorStateMap(new VantorTranslatorFactory) };
    ulvo::refptr<VantorScriptRoot> root { new VantorScriptRoot(map.get(), nullptr, {}) };
    QQmlEngine engine;
};

TEST_F(ScriptRootTest, PropertyWrappersAreMadeOncePerProperty)
{
    EXPECT_TRUE(evaluate("Vantor.getProperty('/GUI/A') === Vantor.getProperty('/GUI/A')").toBool());
    EXPECT_FALSE(evaluate("Vantor.getProperty('/GUI/A') === Vantor.getProperty('/GUI/B')").toBool());
    EXPECT_TRUE(evaluate("Vantor.getProperty('GUI/A') === null").toBool()) << "no leading slash";
    EXPECT_TRUE(evaluate("Vantor.getProperty('') === null").toBool());

    EXPECT_TRUE(evaluate("Vantor.getColorProperty('GUI/A') !== null").toBool()) << "colours take any path";
    EXPECT_TRUE(evaluate("Vantor.getColorProperty('/GUI/A') === Vantor.getColorProperty('/GUI/A')").toBool());
    EXPECT_FALSE(evaluate("Vantor.getColorProperty('/GUI/A') === Vantor.getProperty('/GUI/A')").toBool())
        << "the two kinds of wrapper are cached apart";
    EXPECT_TRUE(evaluate("Vantor.getColorProperty('') === null").toBool());

    // A wrapper reads the property's value through its translator.
    setText("/GUI/A", "value");
    EXPECT_EQ(evaluate("Vantor.getProperty('/GUI/A').translator.string").toString(), "value");
    EXPECT_EQ(QQmlEngine::objectOwnership(root->getProperty("/GUI/A")), QQmlEngine::CppOwnership);
}

TEST_F(ScriptRootTest, ScriptedPropertiesAreCreatedOnceUnderTheirFolder)
{
    struct Case {
        const char* name;
        int type;
        bool created;
        const char* warning;
    };
    const Case cases[] = {
        { "x", 8, true, nullptr },
        { "x", 8, false, "The path /GUI/Scripted/x could not be created because it already exists" },
        { "a/b", 8, false, "The path a/b could not be created, all properties have to start with /GUI/Scripted/!" },
        { "/GUI/Scripted/y", 8, false,
            "The path /GUI/Scripted/y could not be created, all properties have to start with /GUI/Scripted/!" },
        { "z", 9999, false, "Couldn't create state of type 9999 for path /GUI/Scripted/z" },
        { "", 8, false, "The path  could not be created, all properties have to start with /GUI/Scripted/!" },
        { "flag", 1, true, nullptr },
    };
    for (const Case& c : cases) {
        const testsupport::LogCapture log;
        const QString call = QStringLiteral("Vantor.createProperty('%1', false, %2)").arg(c.name).arg(c.type);
        EXPECT_EQ(evaluate(call).toBool(), c.created) << call.toStdString();
        if (c.warning)
            EXPECT_TRUE(log.messages().contains(QStringLiteral("warning: ") + c.warning))
                << log.messages().join('\n').toStdString();
        else
            EXPECT_TRUE(log.messages().isEmpty()) << log.messages().join('\n').toStdString();
    }
    EXPECT_EQ(map->getProperty("/GUI/Scripted/x")->stateType(), 8);
    EXPECT_EQ(map->getProperty("/GUI/Scripted/flag")->stateType(), TwoStateTranslator::kStateType);
    EXPECT_EQ(map->getProperty("/GUI/Scripted/z")->stateType(), -1);
}

TEST_F(ScriptRootTest, DebugValuesAreNotSetUntilStored)
{
    QSignalSpy changes(root.get(), &VantorScriptRoot::debugValueChanged);
    EXPECT_EQ(evaluate("Vantor.debugValue('fps')").toString(), "not set");
    evaluate("Vantor.setDebugValue('fps', '60')");
    evaluate("Vantor.setDebugValue('fps', '59')");
    EXPECT_EQ(evaluate("Vantor.debugValue('fps')").toString(), "59");
    EXPECT_EQ(evaluate("Vantor.debugValue('other')").toString(), "not set");
    EXPECT_EQ(changes.count(), 2);
}

TEST_F(ScriptRootTest, ConfigurationQueriesReadTheConfiguration)
{
    setText("/Configuration/Name", "KT09");
    setText("/Configuration/MotorizedPlatters", "true");
    setText("/Configuration/ThreeNotchMicAttenuation", "0");
    EXPECT_EQ(evaluate("Vantor.configurationName()").toString(), "KT09");
    EXPECT_TRUE(evaluate("Vantor.isKT09()").toBool());
    EXPECT_TRUE(evaluate("Vantor.motorizedPlatters()").toBool());
    EXPECT_FALSE(evaluate("Vantor.hasThreeNotchMicAttenuation()").toBool());
    EXPECT_FALSE(evaluate("Vantor.masterlessSync()").toBool()) << "no value";

    // The KT09 question is asked anew each time.
    setText("/Configuration/Name", "Other");
    EXPECT_FALSE(evaluate("Vantor.isKT09()").toBool());
    EXPECT_EQ(evaluate("Vantor.configurationName()").toString(), "Other");
}

TEST_F(ScriptRootTest, IdentityAndFixedAnswers)
{
    EXPECT_EQ(evaluate("Vantor.getOperatingSystem()").toString(), "Linux");
    EXPECT_EQ(VantorScriptRoot::platformSpecificPropertyPath("/GUI/Layout"), "/GUI/Layout_linux");
    EXPECT_FALSE(evaluate("Vantor.isBeta() || Vantor.isZizev()").toBool());
    EXPECT_FALSE(evaluate("Vantor.hostName()").toString().isEmpty());
    EXPECT_TRUE(evaluate("Vantor.stateMap() !== null").toBool());
    EXPECT_EQ(evaluate("Vantor.getKeyIndex('')").toInt(), -1);
    EXPECT_EQ(evaluate("Vantor.getKeyIndex('no key')").toInt(), -1);
    EXPECT_EQ(evaluate("Vantor.getKeyIndex('Am')").toInt(), Key::getIndex("Am", Key::Alphabetical));
    EXPECT_GE(evaluate("Vantor.getKeyIndex('Am')").toInt(), 0);
}

TEST_F(ScriptRootTest, QuitRecordsTheReasonAndTurnsTheQuitSwitchOn)
{
    map->registerProperty("/Client/Quit", TwoStateTranslator::createInitialState(false, false, "", "", false), true);
    QSignalSpy bypassChanges(root.get(), &VantorScriptRoot::bypassQuitFilterChanged);

    evaluate("Vantor.quit()");
    EXPECT_EQ(root->quitReason(), QuitReasons::Poweroff);
    EXPECT_TRUE(switchOn("/Client/Quit"));
    EXPECT_FALSE(root->bypassQuitFilter());
    EXPECT_EQ(bypassChanges.count(), 0);

    // Forced: the filter is bypassed, and said so on every forced call.
    evaluate("Vantor.quit(1, true)");
    EXPECT_EQ(evaluate("Vantor.quitReason()").toInt(), QuitReasons::Reboot);
    EXPECT_TRUE(evaluate("Vantor.bypassQuitFilter").toBool());
    evaluate("Vantor.quit(1, true)");
    EXPECT_EQ(bypassChanges.count(), 2);

    // Written from QML, the switch signals only a change.
    evaluate("Vantor.bypassQuitFilter = true");
    EXPECT_EQ(bypassChanges.count(), 2);
    evaluate("Vantor.bypassQuitFilter = false");
    EXPECT_EQ(bypassChanges.count(), 3);

    // The reason alone (quit(reason)), then a cancelled quit forgets it.
    evaluate("Vantor.quit(5)");
    EXPECT_EQ(root->quitReason(), QuitReasons::TestApp);
    evaluate("Vantor.quitStarted()");
    EXPECT_FALSE(QFile::exists(QuitReasonWriter::filePath())) << "the root switches the file off";
    evaluate("Vantor.quitCancelled()");
    EXPECT_NE(root->quitReason(), QuitReasons::TestApp);
    evaluate("Vantor.quit()");
    EXPECT_EQ(root->quitReason(), QuitReasons::Poweroff);
}

TEST_F(ScriptRootTest, MidiDeviceObjectsFollowTheMappedDevices)
{
    map->registerProperty(QmlMidiDeviceObject::simpleAssignmentsPath("Keys").toStdString(),
        StringMapTranslator::createInitialState({ { "/Engine/Deck1/Play", "/Keys/Play" } }), false);
    QSignalSpy changes(root.get(), &VantorScriptRoot::qmlMidiDeviceObjectChanged);
    EXPECT_TRUE(evaluate("Vantor.qmlMidiDeviceObject === null").toBool()) << "nothing before the first change";

    setMidiDevices({ "Pad", "Keys" }, 1);
    ASSERT_EQ(changes.count(), 1);
    ASSERT_NE(root->qmlMidiDeviceObject(), nullptr);
    EXPECT_EQ(root->qmlMidiDeviceObject()->deviceName(), "Keys");
    EXPECT_EQ(evaluate("Vantor.qmlMidiDeviceObject.getObjectObserver('/Engine/Deck1/Play').assignmentPath").toString(),
        "/Keys/Play");
    EXPECT_FALSE(evaluate("Vantor.qmlMidiDeviceObject.getObjectObserver('/Engine/Deck1/Cue').isAssigned").toBool());

    // Every change builds the objects anew and selects the current entry.
    setMidiDevices({ "Pad", "Keys" }, 0);
    ASSERT_NE(root->qmlMidiDeviceObject(), nullptr);
    EXPECT_EQ(root->qmlMidiDeviceObject()->deviceName(), "Pad");

    setMidiDevices({}, 0);
    EXPECT_EQ(root->qmlMidiDeviceObject(), nullptr) << "no listed device";
    EXPECT_EQ(changes.count(), 3);

    // Other properties are not the root's business.
    setText("/Client/Assignments/Other", "x");
    root->stateChanged(map->getProperty("/Client/Assignments/Other").get());
    EXPECT_EQ(changes.count(), 3);
}

TEST_F(ScriptRootTest, ControllersAreHeldWeaklyAndSignalledOnChange)
{
    QSignalSpy observerChanges(root.get(), &VantorScriptRoot::networkApplicationVersionObserverChanged);
    ulvo::refptr<NetworkApplicationVersionObserver> observer(new NetworkApplicationVersionObserver);
    root->setNetworkApplicationVersionObserver(observer);
    root->setNetworkApplicationVersionObserver(observer);
    EXPECT_EQ(observerChanges.count(), 1) << "the same object again changes nothing";
    EXPECT_TRUE(evaluate("Vantor.networkApplicationVersionObserver !== null").toBool());

    observer.reset();
    EXPECT_EQ(root->networkApplicationVersionObserver(), nullptr) << "the root does not keep it alive";
    root->setNetworkApplicationVersionObserver({});
    EXPECT_EQ(observerChanges.count(), 1) << "null while nothing alive is held";

    QSignalSpy recorderChanges(root.get(), &VantorScriptRoot::recordingViewControllerChanged);
    EXPECT_EQ(root->recordingViewController(), nullptr);
    root->registerRecorderControl(nullptr);
    EXPECT_NE(root->recordingViewController(), nullptr);
    EXPECT_EQ(recorderChanges.count(), 1);

    // Deck track data signals on every call, the same value included.
    QSignalSpy deck2Changes(root.get(), &VantorScriptRoot::trackDataDeck2Changed);
    root->setTrackDataDeck2({});
    root->setTrackDataDeck2({});
    EXPECT_EQ(deck2Changes.count(), 2);
    EXPECT_TRUE(evaluate("Vantor.trackDataDeck2 === null").toBool());

    QSignalSpy powerChanges(root.get(), &VantorScriptRoot::powerStatusControlChanged);
    root->setPowerStatusControl(nullptr);
    EXPECT_EQ(powerChanges.count(), 1);
    EXPECT_TRUE(evaluate("Vantor.powerStatusControl === null").toBool());
}

TEST_F(ScriptRootTest, TheToolTipSignalsChangesOnly)
{
    QSignalSpy changes(root.get(), &VantorScriptRoot::toolTipChanged);
    evaluate("Vantor.toolTip = 'Play'");
    evaluate("Vantor.toolTip = 'Play'");
    EXPECT_EQ(evaluate("Vantor.toolTip").toString(), "Play");
    evaluate("Vantor.toolTipPos = Qt.point(3, 4)");
    evaluate("Vantor.toolTipPos = Qt.point(3, 4)");
    EXPECT_EQ(changes.count(), 2);
}

TEST_F(ScriptRootTest, TheMainWindowPublishesTheRootWithItsControllers)
{
    const ulvo::refptr<JobController> jobs(new JobController(nullptr, map.get()));
    const ulvo::refptr<NetworkApplicationVersionObserver> observer(new NetworkApplicationVersionObserver);
    const ulvo::refptr<VantorGUI> gui(new VantorGUI(nullptr, map.get(), nullptr, jobs.get(), observer.get(), nullptr,
        nullptr, ulvo::refptr<ulvoNetworkExchange::AbstractNetwork>()));
    QObject* published = gui->view()->engine()->rootContext()->contextProperty("Vantor").value<QObject*>();
    VantorScriptRoot* guiRoot = gui->scriptRoot();
    ASSERT_NE(guiRoot, nullptr);
    EXPECT_EQ(published, guiRoot);
    EXPECT_EQ(guiRoot->jobController(), jobs.get());
    EXPECT_EQ(guiRoot->networkApplicationVersionObserver(), observer.get());
    EXPECT_EQ(guiRoot->librarianController(), nullptr);
    EXPECT_EQ(guiRoot->getPowerStatusControl(), gui->powerStatusControl());

    // Scripted properties are the main window's; the persistent ones are saved with it.
    EXPECT_TRUE(guiRoot->createProperty("kept", true, 8));
    EXPECT_TRUE(guiRoot->createProperty("passing", false, 8));
    EXPECT_EQ(map->getProperty("/GUI/Scripted/kept")->stateType(), 8);
    EXPECT_EQ(map->getProperty("/GUI/Scripted/passing")->stateType(), 8);
    bool keptListed = false;
    bool passingListed = false;
    for (const ulvo::refptr<Property>& property : gui->scriptedNode()->listedProperties()) {
        keptListed |= property == map->getProperty("/GUI/Scripted/kept");
        passingListed |= property == map->getProperty("/GUI/Scripted/passing");
    }
    EXPECT_TRUE(keptListed);
    EXPECT_FALSE(passingListed);
}

TEST_F(ScriptRootTest, OnceTheStateTreeIsGoneLookupsGiveNull)
{
    const ulvo::refptr<VantorScriptRoot> orphan(new VantorScriptRoot(nullptr, nullptr, {}));
    EXPECT_EQ(orphan->getProperty("/GUI/A"), nullptr);
    EXPECT_EQ(orphan->getColorProperty("/GUI/A"), nullptr);
    EXPECT_EQ(orphan->stateMap(), nullptr);
    EXPECT_FALSE(orphan->createProperty("x", false, 8));
}

} // namespace
