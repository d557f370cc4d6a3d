// MIDI output and MIDI learn as a device over a loopback port pair sees
// them: the bytes the script-side device sends, and the learn node's
// properties while controls are moved.
#include "../mappingtoolrun.h"

#include "testsupport/tempfolder.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>

#include <gtest/gtest.h>

namespace learnruntest
{

using assignmentstest::mappingtool;
using assignmentstest::ToolRun;

namespace
{

struct Events {
    QStringList out;
    // The last value of each watched path.
    QMap<QString, QString> values;
};

Events eventsOf(const ToolRun& run)
{
    Events events;
    for (const QString& line : run.output.split('\n', Qt::SkipEmptyParts)) {
        const QJsonObject event = QJsonDocument::fromJson(line.toUtf8()).object();
        if (event.value("event") == "out")
            events.out.append(event.value("hex").toString().trimmed());
        else if (event.value("event") == "change")
            events.values[event.value("path").toString().section('/', -1)] = event.value("value").toString();
    }
    return events;
}

// A device named `name` with an empty assignments document; `device` is its
// device document.
ToolRun runDevice(const QString& name, const QByteArray& device, const QStringList& steps)
{
    testsupport::TempFolder presets;
    presets.write(name + "_Device.qml", device);
    presets.write(name + "_Assignments.qml", "import ulvoAssignments 1.0\nMidiAssignment {\n}\n");
    QStringList args { "run", "--device", name, "--preset-dir", presets.path(), "--watch",
        "/Client/Assignments/" + name + "/Learner", "--settle", "200" };
    args += steps;
    ToolRun run = mappingtool(args);
    EXPECT_EQ(run.code, 0) << run.errors.toStdString();
    return run;
}

QStringList ccs(int number, const QList<int>& values, int channel = 0)
{
    QStringList steps;
    for (const int value : values)
        steps << "--in"
              << QStringLiteral("%1 %2 %3")
                     .arg(0xB0 | channel, 2, 16, QLatin1Char('0'))
                     .arg(number, 2, 16, QLatin1Char('0'))
                     .arg(value, 2, 16, QLatin1Char('0'));
    return steps;
}

const QByteArray kQuietDevice = R"(import QtQml 2.15
QtObject {
    property list<QtObject> controls
    property bool useGlobalShift: false
    property int numberOfLayers: 0
}
)";

} // namespace

TEST(MidiOutputOverLoopback, TheScriptSideDeviceSendsTheseBytes)
{
    // The loopback returns what is sent: only the injected note sends.
    const QByteArray device = R"(import QtQml 2.15
QtObject {
    property list<QtObject> controls
    property bool useGlobalShift: false
    property int numberOfLayers: 0
    function note(timestamp, channel, note, velocity) {
        if (velocity !== 100)
            return true
        Midi.sendPitch(1, 0.5)
        Midi.sendNoteOff(0, 60)
        Midi.sendProgram(2, 130)
        Midi.sendControlChange(64, 7, 200)
        Midi.sendSysEx("7F 01")
        Midi.sendSysEx("F0 7F 01 F7")
        Midi.sendSysEx("   ")
        Midi.sendNoteOn(0x40, 1, 1)
        Midi.sendControlChange(16, 1, 1)
        Midi.sendPitch(0, 1.0)
        Midi.sendAftertouch(3, 200, 300)
        return true
    }
}
)";
    const Events events = eventsOf(runDevice("Out", device, { "--in", "90 3C 64" }));
    EXPECT_EQ(events.out,
        (QStringList { "0xe1 0x00 0x40", "0x80 0x3c 0x00", "0xc2 0x02", "0xb0 0x07 0x7f", "0xf0 0x7f 0x01 0xf7",
            "0xf0 0x7f 0x01 0xf7", "0xf0 0xf7", "0x90 0x01 0x01", "0xb0 0x01 0x01", "0xe0 0x7f 0x7f",
            "0xa3 0x48 0x2c" }));
}

TEST(MidiLearnOverLoopback, ControlChangesOfOneControllerAreAnalyzed)
{
    QList<int> values;
    for (int i = 0; i < 41; ++i)
        values << i;
    const Events events
        = eventsOf(runDevice("Pad", kQuietDevice, QStringList { "--set", "Learner/Enable=Full" } + ccs(7, values)));
    EXPECT_EQ(events.values.value("CurrentStage"), "Analyzed");
    EXPECT_EQ(events.values.value("Index"), "7");
    EXPECT_EQ(events.values.value("Channel"), "0");
    EXPECT_EQ(events.values.value("CurrentMsgType"), "CC");
}

TEST(MidiLearnOverLoopback, ButtonPressesFinishAsAButton)
{
    QStringList steps { "--set", "Learner/Enable=NoteAndChannel" };
    for (int press = 0; press < 3; ++press)
        steps << "--in"
              << "91 24 7F"
              << "--in"
              << "81 24 00";
    const Events events = eventsOf(runDevice("Pad", kQuietDevice, steps));
    EXPECT_EQ(events.values.value("CurrentStage"), "Finished");
    EXPECT_EQ(events.values.value("ControlMainType"), "Button");
    EXPECT_EQ(events.values.value("ControlSubType"), "Button");
    EXPECT_EQ(events.values.value("Index"), "36");
    EXPECT_EQ(events.values.value("Channel"), "1");
    EXPECT_EQ(events.values.value("HasVelocity"), "No");
}

TEST(MidiLearnOverLoopback, AFourteenBitFaderAndAnEncoder)
{
    QStringList fader { "--set", "Learner/Enable=Full" };
    for (int v = 2000; v < 2015; ++v)
        fader += ccs(7, { v >> 7 }) + ccs(39, { v & 0x7F });
    const Events pair = eventsOf(runDevice("Pad", kQuietDevice, fader));
    EXPECT_EQ(pair.values.value("DoublePrecision"), "Yes");
    EXPECT_EQ(pair.values.value("Index"), "7");
    EXPECT_EQ(pair.values.value("LSBIndex"), "39");

    QList<int> turns;
    for (int i = 0; i < 11; ++i)
        turns << (i % 2 ? 127 : 1);
    const QStringList encoder = QStringList { "--set", "Learner/Enable=Full" } + ccs(5, { 1, 1 })
        + QStringList { "--set", "Learner/ControlMainType=Knob", "--set", "Learner/ControlSubType=Endless" }
        + ccs(5, turns);
    const Events knob = eventsOf(runDevice("Pad", kQuietDevice, encoder));
    EXPECT_EQ(knob.values.value("EncoderType"), "Type 0");
    EXPECT_EQ(knob.values.value("CurrentStage"), "Finished");
}

TEST(MidiLearnOverLoopback, ADeviceWithAQuoteInItsNameStillLearns)
{
    QList<int> values;
    for (int i = 0; i < 41; ++i)
        values << i;
    const Events events = eventsOf(
        runDevice("Bad\"Name", kQuietDevice, QStringList { "--set", "Learner/Enable=Full" } + ccs(9, values)));
    EXPECT_EQ(events.values.value("CurrentStage"), "Analyzed");
    EXPECT_EQ(events.values.value("Index"), "9");
}

} // namespace learnruntest

namespace learnruntest
{

TEST(OutputAssignmentOverLoopback, SendsOncePerChangeOfAWatchedPropertyAndSkipsBadEntries)
{
    testsupport::TempFolder presets;
    presets.write("Out_Device.qml", kQuietDevice);
    // The map is applied again at completion: the level connection and the
    // observer still fire once per change.
    presets.write("Out_Assignments.qml", R"(import ulvoAssignments 1.0
import QtQuick 2.0
MidiAssignment {
    OutputAssignment {
        property int level: 0
        properties: { "play": "/Client/Test/Play", "level": "", "missing": "/No/Such", "bad key": "/Client/Test/Play" }
        function send() {
            console.log("send " + (propertyData && propertyData.play ? propertyData.play.state : "none") + " " + level
                + " " + (propertyData ? typeof propertyData.missing : "-"))
        }
        Component.onCompleted: { properties = properties; level = 3 }
    }
}
)");
    const ToolRun run = mappingtool(
        { "run", "--device", "Out", "--preset-dir", presets.path(), "--property", "/Client/Test/Play=twostate", "--set",
            "/Client/Test/Play=on", "--set", "/Client/Test/Play=off", "--settle", "200" });
    EXPECT_EQ(run.code, 0) << run.errors.toStdString();
    QStringList sends;
    bool loaded = false;
    for (const QString& line : run.output.split('\n', Qt::SkipEmptyParts)) {
        const QJsonObject event = QJsonDocument::fromJson(line.toUtf8()).object();
        loaded = loaded || event.value("event") == "loaded";
        if (loaded && event.value("event") == "console")
            sends.append(event.value("text").toString());
    }
    EXPECT_EQ(sends, (QStringList { "send true 3 undefined", "send false 3 undefined" })) << run.output.toStdString();
    EXPECT_TRUE(run.errors.contains("Property /No/Such does not exist!")) << run.errors.toStdString();
    EXPECT_TRUE(run.errors.contains("Refusing the property key bad key")) << run.errors.toStdString();
}

} // namespace learnruntest
