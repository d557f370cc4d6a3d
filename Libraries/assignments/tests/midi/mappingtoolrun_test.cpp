// mappingtool's grammar and run commands as a developer runs them: a
// document's model as JSON, hostile texts refused within a second, and one
// device live over a loopback pair with documents written here.
#include "../mappingtoolrun.h"
#include "testsupport/tempfolder.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

using assignmentstest::mappingtool;
using assignmentstest::ToolRun;

TEST(MappingtoolGrammar, ParseGivesTheModelAndRefusesHostileTextsQuickly)
{
    testsupport::TempFolder folder;
    folder.write("doc.qml", "import QtQuick 2.0\nItem { x: 1; y: 2 }\n");
    const ToolRun parsed = mappingtool({ "parse", folder.file("doc.qml") });
    EXPECT_EQ(parsed.code, 0) << parsed.errors.toStdString();
    const QJsonObject json = QJsonDocument::fromJson(parsed.output.toUtf8()).object();
    EXPECT_TRUE(json.value("ok").toBool());
    EXPECT_EQ(json.value("root").toObject().value("name").toString(), "Item");
    EXPECT_TRUE(parsed.output.contains(R"("value":"2 ")")) << parsed.output.toStdString();

    folder.write("prop.qml", "readonly property int x: 5");
    const ToolRun property = mappingtool({ "parse", folder.file("prop.qml"), "--property" });
    EXPECT_TRUE(property.output.contains(R"("isReadonly":true)")) << property.output.toStdString();

    folder.write("bad.qml", "Item { x 5 }");
    const ToolRun bad = mappingtool({ "parse", folder.file("bad.qml") });
    EXPECT_EQ(bad.code, 1);
    EXPECT_EQ(bad.output.trimmed(), R"({"error":"5 }\n","ok":false})");
    EXPECT_TRUE(bad.errors.contains("Parsing failed:"));

    folder.write("deep.qml", "Item { x: " + QByteArray(100000, '[') + "\n}");
    folder.write("open.qml", "Item { function f() { " + QByteArray(40, '{') + "\n}");
    for (const char* hostile : { "deep.qml", "open.qml" }) {
        QElapsedTimer timer;
        timer.start();
        const ToolRun refused = mappingtool({ "parse", folder.file(hostile) });
        EXPECT_EQ(refused.code, 1) << hostile;
        EXPECT_LT(timer.elapsed(), 5000) << hostile; // the process start included
    }

    folder.write("commented.qml", "  Item { // c\n x: 1 /* b */ }\n");
    const ToolRun stripped = mappingtool({ "strip", folder.file("commented.qml") });
    EXPECT_EQ(stripped.output, "Item { \n x: 1  }\n");
}

TEST(MappingtoolGrammar, RunShowsTheDevicesConsoleItsInfoAndKeepsAnUnparsableUserCopy)
{
    testsupport::TempFolder presets;
    testsupport::TempFolder user;
    presets.write("Pad_Device.qml", R"(import QtQml 2.15
QtObject {
    property string deviceInfo: "Pad v1"
    property list<QtObject> controls
    property bool useGlobalShift: false
    property int numberOfLayers: 0
    function note(timestamp, channel, note, velocity) { console.log("note " + note + " " + velocity); return true }
    function cc(timestamp, channel, controller, value) { console.log("cc " + controller + " " + value); return true }
}
)");
    presets.write("Pad_Assignments.qml", "import ulvoAssignments 1.0\nMidiAssignment {\n}\n");
    const QByteArray broken = "import ulvoAssignments 1.0\nMidiAssignment { x 5 }\n";
    user.write("Pad_Assignments.qml", broken);
    const ToolRun run = mappingtool({ "run", "--device", "Pad", "--preset-dir", presets.path(), "--user-dir",
        user.path(), "--in", "90 3C 7F", "--in", "80 3C 00", "--in", "B0 07 40", "--watch",
        "/Client/Assignments/Pad/DeviceInfo", "--settle", "300" });
    EXPECT_EQ(run.code, 0) << run.errors.toStdString();
    QStringList console;
    bool info = false;
    bool loaded = false;
    for (const QString& line : run.output.split('\n', Qt::SkipEmptyParts)) {
        const QJsonObject event = QJsonDocument::fromJson(line.toUtf8()).object();
        if (event.value("event") == "console")
            console.append(event.value("text").toString());
        info = info || (event.value("event") == "change" && event.value("value") == "Pad v1");
        loaded = loaded
            || (event.value("event") == "loaded" && event.value("device").toString().endsWith("Pad_Device.qml"));
    }
    EXPECT_EQ(console, (QStringList { "note 60 127", "note 60 0", "cc 7 64" })) << run.output.toStdString();
    EXPECT_TRUE(info) << run.output.toStdString();
    EXPECT_TRUE(loaded) << run.output.toStdString();
    QFile kept(user.file("Pad_Assignments.qml"));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), broken);
}

TEST(MappingtoolGrammar, WriteGivesTheNormalisedTextAndRoundtripChecksIt)
{
    testsupport::TempFolder folder;
    folder.write(
        "doc.qml", "import QtQuick 2.0\nItem {\n    Item { }\n  function f(a) {\n  return [a]\n  }\n  x: [1,2]\n}\n");
    const ToolRun written = mappingtool({ "write", folder.file("doc.qml") });
    EXPECT_EQ(written.code, 0) << written.errors.toStdString();
    EXPECT_EQ(written.output,
        "import QtQuick 2.0\n\nItem {\n\tx: [ 1, 2]\n\n\tfunction f(a)\n\t{\n\t\treturn [a]\n\t}\n\n\tItem "
        "{\n\t}\n}\n");
    const ToolRun same = mappingtool({ "roundtrip", folder.file("doc.qml") });
    EXPECT_EQ(same.code, 0) << same.errors.toStdString();
    folder.write("bad.qml", "Item { x 5 }");
    EXPECT_EQ(mappingtool({ "roundtrip", folder.file("bad.qml") }).code, 1);
}

TEST(MappingtoolGrammar, RunShowsTheMidiMonitor)
{
    testsupport::TempFolder presets;
    presets.write("Pad_Device.qml", "import QtQml 2.15\nQtObject {\n}\n");
    presets.write("Pad_Assignments.qml", "import ulvoAssignments 1.0\nMidiAssignment {\n}\n");
    const ToolRun run
        = mappingtool({ "run", "--device", "Pad", "--preset-dir", presets.path(), "--set", "EnableMidiLog=ON", "--in",
            "91 3C 64", "--in", "E0 00 40", "--watch", "/Client/Assignments/Pad/MidiLog", "--settle", "300" });
    EXPECT_EQ(run.code, 0) << run.errors.toStdString();
    QString last;
    for (const QString& line : run.output.split('\n', Qt::SkipEmptyParts)) {
        const QJsonObject event = QJsonDocument::fromJson(line.toUtf8()).object();
        if (event.value("event") == "change")
            last = event.value("value").toString();
    }
    EXPECT_EQ(last, "Note-On:\t1\t60\t100\nPitch-Bend:\t0\t0.500031\n") << run.output.toStdString();
}

TEST(MappingtoolGrammar, PaintPrintsTheConvertedDisplayData)
{
    const ToolRun bands = mappingtool({ "paint", "--format", "vq26", "--width", "7", "--height", "8", "--fill" });
    EXPECT_EQ(bands.code, 0) << bands.errors.toStdString();
    EXPECT_EQ(bands.output, "7F 7F 7F 7F 7F 7F 7F 7F\n");
    EXPECT_EQ(
        mappingtool({ "paint", "--format", "one-bit", "--width", "8", "--height", "1", "--fill" }).output, "7F 01\n");
    const ToolRun wrong = mappingtool({ "paint", "--format", "vq26", "--width", "8", "--height", "12", "--fill" });
    EXPECT_EQ(wrong.code, 1);

    testsupport::TempFolder folder;
    QImage picture(16, 16, QImage::Format_ARGB32);
    picture.fill(Qt::white);
    ASSERT_TRUE(picture.save(folder.file("pic.png")));
    const ToolRun wheel = mappingtool(
        { "paint", "--format", "vw38", "--width", "32", "--height", "32", "--png", folder.file("pic.png") });
    EXPECT_EQ(wheel.code, 0) << wheel.errors.toStdString();
    const QStringList messages = wheel.output.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(messages.size(), 3) << wheel.output.toStdString();
    EXPECT_TRUE(messages[0].startsWith("F0 7D 00 00 00 00 0C 00 03")) << messages[0].toStdString();
    EXPECT_TRUE(messages[1].contains(" 0D ") && messages[2].endsWith(" F7"));
    EXPECT_EQ(mappingtool({ "paint", "--format", "vw38", "--width", "8", "--height", "8" }).code, 2);
}
