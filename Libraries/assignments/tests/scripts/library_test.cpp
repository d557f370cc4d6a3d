// The component library on an engine set up as a MIDI thread's: the
// default documents, transforms, targets and the outputs' rules over real
// translators (timers stepped by hand where the rule is about time).
#include "scriptstestsupport.h"

#include "assignments/AssignmentModels.h"

#include "state/translators/stringlisttranslator.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include <gtest/gtest.h>

#include <cmath>

using scriptstest::LibraryRig;

namespace
{

QByteArray withImports(const QByteArray& body)
{
    return "import QtQuick 2.0\nimport ulvoAssignments 1.0\nimport InputAssignment 0.1\nimport Device 0.1\n" + body;
}

QByteArray resource(const QString& name)
{
    QFile file(QStringLiteral(":/ulvoAssignments/") + name);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
    return file.readAll();
}

} // namespace

TEST(ComponentLibrary, TheDefaultDocumentsLoad)
{
    LibraryRig rig;
    QObject* assignments = rig.load(resource("DefaultAssignment.qml"));
    ASSERT_NE(assignments, nullptr);
    EXPECT_EQ(assignments->objectName(), "Default Assignment");
    EXPECT_NE(qobject_cast<ulvoAssignments::Midi::MidiAssignmentItem*>(assignments), nullptr);
    QObject* device = rig.load(resource("DefaultDevice.qml"));
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->property("shift").toInt(), 0);
    EXPECT_EQ(device->property("layerPath").toString(), "/Client/Assignments/Pad/Device/Layers");
}

TEST(ComponentLibrary, TransformsAndValueAssignmentsHandOnValues)
{
    LibraryRig rig;
    ASSERT_TRUE(rig.load(withImports(R"(Item {
    property var got: []
    HalfTransform { id: half }
    ValueTransform { id: invert; invert: true }
    QtObject { id: sink; function setValue(channel, value, enabled, timestamp) { got.push(channel + ":" + value + ":" + enabled) } }
    ValueCCAssignment { id: cc; channel: 3; cc: 7; output: sink; valueTransform: invert; resendValueOnEnabledChanged: true }
    ValueNoteAssignment { id: note; channel: -1; note: 1; output: sink; initialValue: 0.5; resendValueOnEnabledChanged: true }
})")));
    EXPECT_EQ(rig.run("half.transformValue(0.25)").toDouble(), 0.5);
    EXPECT_EQ(rig.run("half.transformValue(0.75)").toDouble(), 0.5);
    EXPECT_EQ(rig.run("half.transformValue(0)").toDouble(), 1.0);
    EXPECT_EQ(rig.run("cc.type").toInt(), 2);
    rig.run("cc.doublePrecision = true");
    EXPECT_EQ(rig.run("cc.type").toInt(), 6);
    rig.run("cc.onCC(3, 0.25, 1.0)");
    EXPECT_EQ(rig.run("cc.lastValue[3]").toDouble(), 0.25);
    rig.run("cc.enabled = false"); // resends the last value, disabled
    // The note starts from its initial value on every channel.
    rig.run("note.enabled = false");
    const QStringList got = rig.run("got").toStringList();
    ASSERT_EQ(got.size(), 18);
    EXPECT_EQ(got[0], "3:0.75:true");
    EXPECT_EQ(got[1], "3:0.75:false");
    EXPECT_EQ(got[2], "0:0.5:false");
    EXPECT_EQ(got[17], "15:0.5:false");
}

TEST(ComponentLibrary, ValueOutputTakesOverPerTargetAndDefers)
{
    LibraryRig rig(2);
    const ulvo::refptr<Property> a = scriptstest::fader(*rig.map, "/Test/A");
    std::vector<ulvo::refptr<Property>> others;
    for (int i = 0; i < 101; ++i)
        others.push_back(scriptstest::fader(*rig.map, "/Test/B" + std::to_string(i)));
    ASSERT_TRUE(rig.load(withImports(R"(Item {
    property int index: 0
    PropertyTarget { id: first; path: "/Test/A" }
    DynamicPropertyTarget { id: dynamic; pathCode: "'/Test/B' + index" }
    ValueOutput { id: fader; target: first }
    ValueOutput { id: deferred; target: first; useSoftTakeover: false; deferredUpdateInterval: 50 }
})")));
    NormalizedFloatTranslator* translator = scriptstest::faderOf(a);
    rig.run("fader.setValue(0, 0.0, true, 0)");
    EXPECT_EQ(translator->lastTakeOverType(), 2003);
    rig.run("fader.target = dynamic");
    for (int i = 0; i < 101; ++i)
        rig.run(QStringLiteral("index = %1; fader.setValue(0, 0.5, true, 0)").arg(i));
    // The 101st new target wraps the counter to 0.
    EXPECT_EQ(scriptstest::faderOf(others[98])->lastTakeOverType(), 2102);
    EXPECT_EQ(scriptstest::faderOf(others[99])->lastTakeOverType(), 2002);
    EXPECT_EQ(scriptstest::faderOf(others[100])->lastTakeOverType(), 2003);

    // Deferral: a burst sends only its last value once the timer fires.
    rig.run("deferred.setValue(0, 0.2, true, 0); deferred.setValue(0, 0.3, true, 0)");
    EXPECT_FLOAT_EQ(translator->value(), 0.0f);
    EXPECT_TRUE(rig.run("deferred._deferral.running").toBool());
    rig.run("deferred._deferral.stop(); deferred._deferral.triggered()");
    EXPECT_FLOAT_EQ(translator->value(), 0.3f);
    translator->setValue(0.9f, 0, 0);
    rig.run("deferred.setValue(0, 0.3, true, 0); deferred._deferral.stop(); deferred._deferral.triggered()");
    EXPECT_FLOAT_EQ(translator->value(), 0.9f); // equal to the last deferred value: nothing
}

TEST(ComponentLibrary, ActionOutputsHoldToggleAndReleaseTheHeldProperty)
{
    LibraryRig rig;
    const ulvo::refptr<Property> toggle = rig.map->registerProperty(
        "/Test/Toggle", TwoStateTranslator::createInitialState(false, false, "Off", "On", false), true);
    ASSERT_TRUE(rig.load(withImports(R"(Item {
    property bool held: false
    LocalTarget { id: local; targetObject: parent; targetProperty: "held" }
    ActionOutput { id: hold; target: local; behaviour: force.hold }
    ActionOutput { id: twoState; target: PropertyTarget { path: "/Test/Toggle" } }
    ActionOutput { id: automatic; target: local }
    property var order: []
    component Pad: QtObject {
        property string name
        property QtObject sink: QtObject { property string valueType: "HoldAction"; property real value: -1
            onValueChanged: order.push(name + ":" + value) }
        function get(channel, value) { return sink }
    }
    MultiTargetActionOutput { id: multi; currentTarget: 0
        targets: [ Pad { name: "t0" }, Pad { name: "t1" }, Pad { name: "t2" } ] }
})")));
    rig.run("hold.setValue(0, 1.0, true)");
    EXPECT_TRUE(rig.run("held").toBool());
    rig.run("hold.setValue(0, 0.0, false)"); // released while disabled: still delivered
    EXPECT_FALSE(rig.run("held").toBool());
    rig.run("hold.setValue(0, 1.0, false)"); // a disabled press of a target not held
    EXPECT_FALSE(rig.run("held").toBool());

    auto* state = dynamic_cast<TwoStateTranslator*>(toggle->translator().get());
    rig.run("twoState.setValue(0, 1.0, true)");
    EXPECT_TRUE(state->state());
    rig.run("twoState.setValue(0, 0.0, true)");
    EXPECT_TRUE(state->state());
    rig.run("twoState.setValue(0, 1.0, true)");
    EXPECT_FALSE(state->state());
    rig.run("automatic.setValue(0, 1.0, true)"); // a local target has no valueType
    EXPECT_FALSE(rig.run("held").toBool());

    rig.run("multi.setValue(0, 0.6, true)");
    EXPECT_EQ(rig.run("multi.currentTarget").toInt(), 1);
    EXPECT_EQ(rig.run("order").toStringList(), QStringList({ "t0:0", "t1:1" }));
}

TEST(ComponentLibrary, SteppingOutputsFollowTheirRules)
{
    LibraryRig rig;
    const ulvo::refptr<Property> knob = scriptstest::fader(*rig.map, "/Test/Knob", 0.5f);
    ASSERT_TRUE(rig.load(withImports(R"(Item {
    LocalTarget { id: local }
    ChangeValueOutput { id: change; target: local }
    ChangeValueOutput { id: wrapping; target: local; roundRobin: true }
    SetToValueOutput { id: setTo; target: local; valueToSet: 0.7 }
    CycleOutput { id: cycle; target: local; valueList: [0.0, 0.5, 1.0] }
    EndlessKnobOutput { id: endless; target: PropertyTarget { path: "/Test/Knob" } }
    IncDecValueOutput { id: incDec; target: local; changeAmount: 0.25 }
})")));
    rig.run("local.get(0, 0).value = 0.95; change.setValue(0, 1.0)");
    EXPECT_NEAR(rig.run("local.get(0, 0).value").toDouble(), 0.95, 1e-9);
    rig.run("wrapping.setValue(0, 1.0)");
    EXPECT_EQ(rig.run("local.get(0, 0).value").toDouble(), 0.0);
    rig.run("setTo.setValue(0, 0.0, true)");
    EXPECT_NEAR(rig.run("local.get(0, 0).value").toDouble(), 0.7, 1e-9);
    rig.run("local.get(0, 0).value = 0.5; cycle.setValue(0, 1.0, true)");
    EXPECT_EQ(rig.run("cycle.currentIdx").toInt(), 2);
    EXPECT_EQ(rig.run("local.get(0, 0).value").toDouble(), 1.0);
    rig.run("incDec.setValue(0, 1.0, true); incDec.setValue(0, 1.0, false)");
    EXPECT_EQ(rig.run("local.get(0, 0).value").toDouble(), 1.0); // clamped at the top

    // Five quick messages double the step; a tick halves it.
    rig.run("endless._decay.stop()");
    NormalizedFloatTranslator* translator = scriptstest::faderOf(knob);
    float previous = translator->value();
    const float steps[] = { 0.01f, 0.02f, 0.04f, 0.08f, 0.16f };
    for (float step : steps) {
        rig.run("endless.setValue(0, 0.1, true, 0)");
        EXPECT_NEAR(translator->value() - previous, step, 1e-5);
        previous = translator->value();
    }
    rig.run("endless._decayStep()");
    EXPECT_NEAR(rig.run("endless.changeAmount").toDouble(), 0.16, 1e-9);
    rig.run("endless.setValue(0, 0.9, true, 0)");
    EXPECT_NEAR(previous - translator->value(), 0.16f, 1e-5);
}

TEST(ComponentLibrary, JogStylesGiveTheirSteps)
{
    LibraryRig rig;
    ASSERT_TRUE(rig.load(withImports(R"(Item {
    property var steps: []
    QtObject { id: sink
        property bool editable: true
        function incValue(amount, max, min, roundRobin, unnormalized, timestamp) { steps.push(amount) }
        function decValue(amount, min, max, roundRobin, unnormalized, timestamp) { steps.push(-amount) } }
    QtObject { id: target; function get(channel, value) { return sink } }
    JogOutput { id: a; target: target }
    JogOutput { id: b; target: target; type: 1 }
    JogOutput { id: c; target: target; type: 2 }
    JogOutput { id: wrong; target: target; type: 7 }
})")));
    struct Case {
        const char* call;
        double step;
    };
    for (const Case& c :
        { Case { "a.setValue(0, 1 / 127, true, 0)", 1.0 / 63 }, Case { "a.setValue(0, 1, true, 0)", -1.0 / 63 },
            Case { "a.setValue(0, 120 / 127, true, 0)", -8.0 / 63 }, Case { "b.setValue(0, 0.75, true, 0)", -0.5 },
            Case { "b.setValue(0, 0.25, true, 0)", 0.5 }, Case { "c.setValue(0, 0.98, true, 0)", 0.0 },
            Case { "c.setValue(0, 0.02, true, 0)", 4.0 }, Case { "wrong.setValue(0, 0.5, true, 0)", 0.0 } }) {
        rig.run("steps = []");
        rig.run(c.call);
        const QVariantList steps = rig.run("steps").toList();
        ASSERT_EQ(steps.size(), 1) << c.call;
        EXPECT_NEAR(steps[0].toDouble(), c.step, 1e-6) << c.call;
    }
}

TEST(ComponentLibrary, LongPressTellsTapFromHold)
{
    LibraryRig rig;
    ASSERT_TRUE(rig.load(withImports(R"(Item {
    property var events: []
    LongPressButtonOutput { id: button; tapOnPress: false
        onTap: events.push("tap"); onHold: events.push("hold") }
})")));
    EXPECT_EQ(rig.run("button.holdDurationMs").toInt(), 2000);
    // A short press: released before the hold time.
    rig.run("button.setValue(0, 1, true); button.setValue(0, 0, true)");
    // A long press: the hold timer fires (stepped here), the release is silent.
    rig.run("button.setValue(0, 1, true); button._holdFinished(); button.setValue(0, 0, true)");
    EXPECT_EQ(rig.run("events").toStringList(), QStringList({ "tap", "hold" }));
}

TEST(ComponentLibrary, DeviceLayersAndShift)
{
    LibraryRig rig;
    const ulvo::refptr<Property> layers = rig.map->registerProperty("/Client/Assignments/Pad/Device/Layers",
        StringListTranslator::createInitialState(0, 0, QStringList { "x" }, 0, true, nullptr), true);
    ASSERT_TRUE(rig.load(withImports("Device { }")));
    rig.run("numberOfLayers = 3");
    auto* list = dynamic_cast<StringListTranslator*>(layers->translator().get());
    EXPECT_EQ(list->getQStringList(), QStringList({ "0", "0", "0" }));
    rig.run("setLayer(1, \"2\")");
    EXPECT_EQ(list->getQStringList(), QStringList({ "0", "2", "0" }));
    rig.run("localShift.get(0, 0).value = 1");
    EXPECT_EQ(rig.run("shift").toInt(), 1);
}

namespace
{

// The output assignments build on the OutputAssignment type of the
// ulvoAssignments module; without it they cannot load.
bool outputAssignmentsAvailable()
{
    ulvoAssignments::initialize();
    return qmlTypeId("ulvoAssignments", 1, 0, "OutputAssignment") >= 0;
}

// A device document's root as the output assignments call it.
const char* const kRecordingDevice = R"(import QtQuick 2.0
QtObject {
    property var sent: []
    function sendNoteOn(channel, index, value) { sent.push("note " + channel + " " + index + " " + value) }
    function sendControlChange(channel, index, value) { sent.push("cc " + channel + " " + index + " " + value) }
    function sendColor(channel, index, color) { sent.push("color " + channel + " " + index + " " + color) }
})";

// What the device was last sent once `done` holds for it (sends may be
// queued), or after two seconds.
template <class Done> QString waitForLastSent(QObject* device, Done done)
{
    QElapsedTimer waited;
    waited.start();
    QString last;
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        const QStringList sent = device->property("sent").toStringList();
        last = sent.isEmpty() ? QString() : sent.last();
    } while (!done(last) && waited.elapsed() < 2000);
    return last;
}

// The value of a "note C I V" line, near `expected` (the fraction is a
// 32-bit float: 1 − 0.2 is a hair below 0.8).
bool noteNear(const QString& line, double expected)
{
    const QStringList parts = line.split(' ');
    return parts.size() == 4 && parts[0] == "note" && std::abs(parts[3].toDouble() - expected) < 1e-5;
}

} // namespace

TEST(ComponentLibrary, ValueOutputAssignmentScalesAndInverts)
{
    if (!outputAssignmentsAvailable())
        GTEST_SKIP() << "no OutputAssignment type in this build";
    LibraryRig rig;
    const ulvo::refptr<Property> level = scriptstest::fader(*rig.map, "/Test/Level", 0.5f);
    QQmlComponent recorder(&rig.engine);
    recorder.setData(kRecordingDevice, QUrl(QStringLiteral("qrc:/device.qml")));
    std::unique_ptr<QObject> device(recorder.create());
    ASSERT_TRUE(device);
    rig.engine.rootContext()->setContextProperty(QStringLiteral("device"), device.get());
    ASSERT_TRUE(rig.load("import QtQuick 2.0\nimport OutputAssignment 0.1\nItem {\n"
                         "    ValueOutputAssignment { id: out; path: \"/Test/Level\"; channel: 1; midiIndex: 9;"
                         " minimum: 10; maximum: 20 }\n}\n"));
    const QString first = waitForLastSent(device.get(), [](const QString& line) { return noteNear(line, 15.0); });
    EXPECT_TRUE(noteNear(first, 15.0) && first.startsWith("note 1 9 ")) << first.toStdString();
    scriptstest::faderOf(level)->setValue(0.2f, 0, 0);
    rig.run("out.invert = true");
    const QString inverted = waitForLastSent(device.get(), [](const QString& line) { return noteNear(line, 18.0); });
    EXPECT_TRUE(noteNear(inverted, 18.0)) << inverted.toStdString();
    rig.engine.rootContext()->setContextProperty(QStringLiteral("device"), nullptr);
}

TEST(ComponentLibrary, ColorOutputAssignmentFlashesOverEverything)
{
    if (!outputAssignmentsAvailable())
        GTEST_SKIP() << "no OutputAssignment type in this build";
    LibraryRig rig;
    const ulvo::refptr<Property> flash = scriptstest::fader(*rig.map, "/Test/Flash", 0.0f);
    QQmlComponent recorder(&rig.engine);
    recorder.setData(kRecordingDevice, QUrl(QStringLiteral("qrc:/device.qml")));
    std::unique_ptr<QObject> device(recorder.create());
    ASSERT_TRUE(device);
    rig.engine.rootContext()->setContextProperty(QStringLiteral("device"), device.get());
    ASSERT_TRUE(rig.load("import QtQuick 2.0\nimport OutputAssignment 0.1\nItem {\n"
                         "    ColorOutputAssignment { channel: 2; idx: 5; listenToFlash: true; usePressed: true;"
                         " flashToColor: \"red\"; pFlashState: Vantor.getProperty(\"/Test/Flash\") }\n}\n"));
    scriptstest::faderOf(flash)->setValue(0.8f, 0, 0);
    EXPECT_EQ(waitForLastSent(device.get(), [](const QString& line) { return line == "color 2 5 #ff0000"; }),
        "color 2 5 #ff0000");
    rig.engine.rootContext()->setContextProperty(QStringLiteral("device"), nullptr);
}
