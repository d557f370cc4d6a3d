// The input routing on a real MIDI thread with documents written here, and
// the platter motor receiver's decoding.
#include "scriptstestsupport.h"

#include "assignments/midithread.h"

#include "state/bindings/qobjproperty.h"
#include "state/translators/plattermiditranslator.h"

#include "testsupport/gate.h"
#include "testsupport/objectcensus.h"
#include "testsupport/tempfolder.h"

#include "ulvo/realtimescope.h"

#include <gtest/gtest.h>

#include <cmath>

using ulvoAssignments::Midi::HighSpeedMotorAssignment;
using ulvoAssignments::Midi::kMotorTurnMs;
using ulvoAssignments::Midi::Thread;

namespace
{

const char* const kDevice = "import QtQuick 2.0\nimport Device 0.1\nDevice {\n}\n";

// One device's MIDI thread over a device document and an assignments
// document; its root keeps "calls", the names its scripts recorded. The
// faders named are made before the documents load.
struct Routing {
    explicit Routing(const QByteArray& assignments, const QString& name = QStringLiteral("Pad"),
        const std::vector<std::string>& faders = {})
        : thread(QStringLiteral("/Client/Assignments/") + name, {}, {},
            std::make_shared<ulvoAssignments::Midi::MidiCounters>(), { nullptr, name, map.get(), nullptr, {}, {} })
    {
        for (const std::string& path : faders)
            (void)scriptstest::fader(*map, path);
        thread.startAndWait();
        const QString device = folder.write(name + "_Device.qml", kDevice);
        const QString document = folder.write(name + "_Assignments.qml", assignments);
        EXPECT_TRUE(thread.loadQmlFromNow(QUrl::fromLocalFile(device), QUrl::fromLocalFile(document)));
    }
    ~Routing() { EXPECT_TRUE(thread.stop()); }

    void send(std::uint8_t status, std::uint8_t data1, std::uint8_t data2)
    {
        thread.midi(ulvoMidiMessage(status, data1, data2, 1.5));
        EXPECT_TRUE(thread.waitForQueued());
    }
    QStringList calls()
    {
        auto result = std::make_shared<QStringList>();
        thread.post([this, result] {
            if (QObject* root = thread.assignmentItem())
                *result = root->property("calls").toStringList();
        });
        EXPECT_TRUE(thread.waitForQueued());
        return *result;
    }

    testsupport::TempFolder folder;
    ulvo::refptr<StateMap> map = scriptstest::makeMap();
    Thread thread;
};

ulvoMidiMessage message(int status, int data1, int data2)
{
    return ulvoMidiMessage(
        static_cast<std::uint8_t>(status), static_cast<std::uint8_t>(data1), static_cast<std::uint8_t>(data2), 0.0);
}

QByteArray document(const QByteArray& body)
{
    return "import ulvoAssignments 1.0\nimport InputAssignment 0.1\nimport QtQuick 2.0\n\nMidiAssignment {\n"
           "    property var calls: []\n"
        + body + "}\n";
}

// A note assignment that records "<name>:<value>".
QByteArray note(const char* name, const char* properties)
{
    return QByteArray("    NoteAssignment {\n        ") + properties
        + "\n        function onNote(channel, value, timestamp) { calls.push(\"" + name + ":\" + value); }\n    }\n";
}

} // namespace

TEST(InputRouting, FadersGetFractionsAndPairsFourteenBits)
{
    Routing routing(document(R"(
    ValueCCAssignment { channel: 0; cc: 7; output: ValueOutput { useSoftTakeover: false; target: PropertyTarget { path: "/Test/Fader" } } }
    ValueCCAssignment { channel: 0; cc: 1; lsbcc: 33; doublePrecision: true
        output: ValueOutput { useSoftTakeover: false; target: PropertyTarget { path: "/Test/Fine" } } }
    CCAssignment { channel: 0; cc: 10; lsbcc: 42; doublePrecision: true; normalizeValue: false
        function onCC(channel, value, timestamp) { calls.push("pair:" + value + "@" + timestamp); } }
)"));
    const ulvo::refptr<Property> fader = scriptstest::fader(*routing.map, "/Test/Fader");
    const ulvo::refptr<Property> fine = scriptstest::fader(*routing.map, "/Test/Fine");
    routing.send(0xB0, 7, 64);
    EXPECT_FLOAT_EQ(scriptstest::faderOf(fader)->value(), 64.0f / 127.0f);
    routing.send(0xB0, 1, 64);
    routing.send(0xB0, 33, 0);
    EXPECT_FLOAT_EQ(scriptstest::faderOf(fine)->value(), 8192.0f / 16383.0f);
    routing.send(0xB0, 33, 127);
    EXPECT_FLOAT_EQ(scriptstest::faderOf(fine)->value(), 8319.0f / 16383.0f);
    routing.send(0xB0, 10, 1);
    EXPECT_TRUE(routing.calls().isEmpty()); // the high half only
    routing.send(0xB0, 42, 2);
    EXPECT_EQ(routing.calls(), QStringList({ "pair:130@1.5" }));
}

TEST(InputRouting, SimpleAssignmentsStopTheDispatchInTheirOrder)
{
    Routing routing(document(note("first", "channel: 0; note: 60; isSimpleAssignment: true")
        + note("second", "channel: 0; note: 60; isSimpleAssignment: true")
        + note("every", "channel: -1; note: -1; isSimpleAssignment: true") + note("none", "note: 60")
        + note("later", "channel: 0; note: 61; normalizeValue: false")
        + note("disabled", "channel: 1; note: 60; isSimpleAssignment: true; enabled: false")
        + note("after", "channel: 1; note: 60")
        + "    Item { Item { property real type: 1.5; property int channel: 0; property int note: 62\n"
          "        function onNote(channel, value, timestamp) { calls.push(\"fraction\"); } } }\n"
          "    NoteAssignment { channel: 0; note: 63 }\n"));
    routing.send(0x90, 60, 127);
    routing.send(0x90, 60, 0);
    routing.send(0x80, 61, 100);
    routing.send(0x90, 61, 127);
    routing.send(0x91, 60, 127);
    routing.send(0x92, 5, 127); // only the every-channel one
    routing.send(0x90, 62, 127); // a non-integer type is no assignment
    routing.send(0x90, 63, 127); // matched, but has no three-parameter onNote
    EXPECT_EQ(routing.calls(),
        QStringList({ "first:1", "first:0", "later:0", "every:0", "later:127", "every:1", "disabled:1", "after:1",
            "every:1", "every:1", "every:1", "every:1" }));
}

TEST(InputRouting, AssignmentsAddedLaterAreFoundAtTheNextMessage)
{
    Routing routing(
        document("    Item { id: group; objectName: \"group\"\n"
                 "        function addOne() { Qt.createQmlObject('import InputAssignment 0.1; NoteAssignment "
                 "{ channel: 0; note: 1; function onNote(c, v, t) { calls.push(\"added\") } }', group) } }\n"));
    routing.send(0x90, 1, 127);
    routing.thread.post([&routing] {
        auto* root = qobject_cast<QQuickItem*>(routing.thread.assignmentItem());
        ASSERT_NE(root, nullptr);
        for (QQuickItem* child : root->childItems())
            if (child->objectName() == "group")
                (void)QMetaObject::invokeMethod(child, "addOne");
    });
    routing.send(0x90, 1, 127);
    EXPECT_EQ(routing.calls(), QStringList({ "added" }));
}

TEST(InputRouting, EachDeviceHasItsOwnTakeoverType)
{
    const QByteArray assignments = document(
        R"(    ValueCCAssignment { channel: 0; cc: 7; output: ValueOutput { target: PropertyTarget { path: "/Test/Fader" } } }
)");
    Routing first(assignments, QStringLiteral("One"));
    Routing second(assignments, QStringLiteral("Two"));
    int types[2] = { 0, 0 };
    int index = 0;
    for (Routing* routing : { &first, &second }) {
        const ulvo::refptr<Property> fader = scriptstest::fader(*routing->map, "/Test/Fader");
        routing->send(0xB0, 7, 1);
        types[index++] = scriptstest::faderOf(fader)->lastTakeOverType();
    }
    EXPECT_EQ(types[0] % 1000, 3);
    EXPECT_EQ(types[1] - types[0], 1000);
}

// A state change on another thread reaches the QML bound to the thread's
// own translator as a notification the engine posts to the thread; one
// still posted as the thread's loop ends is delivered before the documents
// go, and nothing is left on the ended thread.
TEST(MidiThreadEnd, ANotificationPostedAsTheLoopEndsIsDeliveredAndLeavesNothingBehind)
{
    Routing routing(document(R"(
    property var level: Vantor.getProperty("/Test/Level")
    property real shown: level && level.translator ? level.translator.value : -1
    onShownChanged: calls.push("shown:" + shown)
)"),
        QStringLiteral("Pad"), { "/Test/Level" });
    const ulvo::refptr<Property> level = routing.map->findProperty("/Test/Level");
    // Counted from here: what the engine made for itself as it started
    // (the process's time zone object among them) is not the end's to free.
    const testsupport::ObjectCensus census;
    testsupport::Gate inLastTurn;
    testsupport::Gate release;
    routing.thread.post([&] {
        inLastTurn.open();
        ASSERT_TRUE(release.wait());
    });
    ASSERT_TRUE(inLastTurn.wait());
    // Posted behind the running call, which the loop's last turn ends with.
    scriptstest::faderOf(level)->setValue(0.5f);
    routing.thread.quit();
    release.open();
    ASSERT_TRUE(routing.thread.stop());
    EXPECT_EQ(census.livingOn(&routing.thread), 0);
}

TEST(PlatterMotor, DecodesStepsAndStampsAsTheTableSays)
{
    struct Stamps {
        double previous;
        double now;
        double hostMs;
        double elapsedMs;
    };
    for (const Stamps& s : { Stamps { 16000, 100, 0.2, kMotorTurnMs + 484 / 2822.4 },
             Stamps { 16000, 100, 6.0, kMotorTurnMs + 484 / 2822.4 },
             Stamps { 0, 2822, 12.0, 2 * kMotorTurnMs + 2822 / 2822.4 }, Stamps { 100, 100, 5.9, kMotorTurnMs } })
        EXPECT_NEAR(
            ulvoAssignments::Midi::getStampedTimeDiff(100.0 + s.hostMs, 100.0, s.now, s.previous), s.elapsedMs, 1e-9)
            << s.previous << " -> " << s.now;
    EXPECT_DOUBLE_EQ(ulvoAssignments::Midi::getStampedTimeDiff(5.9, 0.0, 100, 100), 5.804988662131519);
    EXPECT_NEAR(ulvoAssignments::Midi::getStampedTimeDiff(12.0, 0.0, 2822, 0), 12.61, 0.005);
    struct Step {
        int value;
        double angle;
    };
    for (const Step& s : { Step { 127, -0.1 }, Step { 63, 6.3 }, Step { 64, -6.4 }, Step { 1, 0.1 } })
        EXPECT_NEAR(ulvoAssignments::Midi::ccValueToAngleDifference(s.value), s.angle, 1e-12) << s.value;
}

TEST(PlatterMotor, WritesTheTargetOnEveryStampButTheFirst)
{
    ulvo::refptr<StateMap> map = scriptstest::makeMap();
    const ulvo::refptr<Property> platter
        = map->registerProperty("/Test/Platter", PlatterMidiTranslator::createInitialState(), true);
    ulvo::refptr<QObjProperty> wrapper(new QObjProperty(platter.get()));
    HighSpeedMotorAssignment motor;
    motor.setChannel(2);
    motor.setCc(16);
    motor.setTarget(wrapper.get());
    auto* reports = dynamic_cast<PlatterMidiTranslator*>(platter->translator().get());
    ASSERT_NE(reports, nullptr);
    motor.decode(message(0xB2, 16, 127), 10.0);
    motor.decode(message(0xE2, 16000 & 0x7F, 16000 >> 7), 10.0); // the first stamp
    EXPECT_EQ(reports->timeStampMs(), 0.0);
    motor.decode(message(0xE2, 100 & 0x7F, 100 >> 7), 16.0);
    EXPECT_NEAR(reports->diff(), -0.1, 1e-12);
    EXPECT_EQ(reports->timeStampMs(), 16.0);
    EXPECT_NEAR(reports->motorTimeStampDiffMs(), 5.9765, 1e-4);
    // Another channel or controller is not the platter's.
    motor.decode(message(0xB3, 16, 1), 17.0);
    motor.decode(message(0xB2, 17, 1), 17.0);
    motor.decode(message(0xE3, 0, 0), 17.0);
    EXPECT_EQ(reports->timeStampMs(), 16.0);
    // Disabled nothing happens; re-enabled the next stamp is a reference.
    motor.setEnabled(false);
    motor.decode(message(0xE2, 0, 10), 20.0);
    motor.setEnabled(true);
    motor.decode(message(0xE2, 0, 20), 30.0);
    EXPECT_EQ(reports->timeStampMs(), 16.0);
    motor.decode(message(0xB2, 16, 63), 31.0);
    motor.decode(message(0xE2, 0, 21), 31.0);
    EXPECT_NEAR(reports->diff(), 6.3, 1e-12);
    EXPECT_EQ(reports->timeStampMs(), 31.0);

    // A target of another kind takes no stamps; no target takes no steps.
    const ulvo::refptr<Property> other = scriptstest::fader(*map, "/Test/Fader");
    ulvo::refptr<QObjProperty> otherWrapper(new QObjProperty(other.get()));
    motor.setTarget(otherWrapper.get());
    motor.decode(message(0xE2, 0, 30), 40.0);
    motor.setTarget(nullptr);
    EXPECT_EQ(motor.target(), nullptr);
}

TEST(PlatterMotor, TheDecodingAllocatesAndLogsNothing)
{
    if (!ulvo::RealtimeScope::hooksInstalled(ulvo::RealtimeScope::AllocationHook))
        GTEST_SKIP() << "this build counts no allocations";
    ulvo::refptr<StateMap> map = scriptstest::makeMap();
    const ulvo::refptr<Property> other = scriptstest::fader(*map, "/Test/Fader");
    ulvo::refptr<QObjProperty> wrapper(new QObjProperty(other.get()));
    HighSpeedMotorAssignment motor;
    motor.setChannel(0);
    motor.setCc(16);
    motor.setTarget(wrapper.get());
    ulvoMidiMessage messages[3] = { message(0xB0, 16, 5), message(0xE0, 1, 2), message(0x90, 1, 2) };
    ulvo::RealtimeScope::Counts counts;
    {
        ulvo::RealtimeScope scope;
        for (int i = 0; i < 1000; ++i) {
            motor.midi(nullptr, 3, messages);
            EXPECT_TRUE(std::isfinite(ulvoAssignments::Midi::getStampedTimeDiff(i, i - 1.0, i % 16384, 0)));
        }
        counts = scope.counts();
    }
    EXPECT_EQ(counts.allocations, 0);
    EXPECT_EQ(counts.frees, 0);
    EXPECT_EQ(counts.logCalls, 0);
}
