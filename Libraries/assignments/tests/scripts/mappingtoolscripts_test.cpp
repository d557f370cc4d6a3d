// mappingtool run with the script root and the routing: test properties,
// faders over a loopback port, a device document's file services, the
// platter reports and a script's quit with its reason written.
#include "../mappingtoolrun.h"

#include "testsupport/tempfolder.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

namespace
{

std::vector<QJsonObject> events(const QString& output)
{
    std::vector<QJsonObject> found;
    for (const QString& line : output.split('\n', Qt::SkipEmptyParts))
        found.push_back(QJsonDocument::fromJson(line.toUtf8()).object());
    return found;
}

double lastNormalized(const std::vector<QJsonObject>& all, const QString& path)
{
    double value = -1.0;
    for (const QJsonObject& event : all)
        if (event.value("event") == "change" && event.value("path") == path)
            value = event.value("normalized").toDouble();
    return value;
}

struct ScriptRun {
    int code = -1;
    QString output;
    QString errors;
};

ScriptRun runTool(const QStringList& args, const QString& runtimeFolder)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_RUNTIME_DIR", runtimeFolder);
    process.setProcessEnvironment(environment);
    process.start(testsupport::besideProgram(ULVO_MAPPINGTOOL_PATH), args);
    EXPECT_TRUE(process.waitForFinished(60000));
    return { process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
        QString::fromUtf8(process.readAllStandardError()) };
}

} // namespace

TEST(MappingtoolScripts, FadersFileServicesPlatterAndQuit)
{
    testsupport::TempFolder presets;
    testsupport::TempFolder runtime;
    QFile::setPermissions(runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QByteArray blob(4096, '\0');
    for (int i = 0; i < blob.size(); ++i)
        blob[i] = static_cast<char>(i * 31 % 256);
    const QString blobPath = presets.write("blob.bin", blob);
    presets.write("Pad_Assignments.qml", R"(import ulvoAssignments 1.0
import InputAssignment 0.1
import QtQuick 2.0

MidiAssignment {
    ValueCCAssignment {
        channel: 0
        cc: 7
        output: ValueOutput { useSoftTakeover: false; target: PropertyTarget { path: "/Test/Fader" } }
    }
    ValueCCAssignment {
        channel: 0
        cc: 1
        lsbcc: 33
        doublePrecision: true
        output: ValueOutput { useSoftTakeover: false; target: PropertyTarget { path: "/Test/Fine" } }
    }
    HighSpeedMotorAssignment {
        master: device
        channel: 0
        cc: 16
        target: Vantor.getThreadUnawareProperty("/Test/Platter")
    }
}
)");
    presets.write("Pad_Device.qml",
        QByteArray(R"(import ulvoAssignments 1.0
import Device 0.1
import Vantor 1.0
import QtQuick 2.0

Device {
    function note(timestamp, channel, note, velocity) {
        if (note === 2) {
            var mine = Vantor.createProperty("Mine", 0)
            console.log("created " + (mine !== null) + " " + Vantor.createProperty("Mine/Bad", 0))
            return true
        }
        if (note === 1) {
            Vantor.setExitCode(4)
            Vantor.quit(QuitReasons.TestApp, true)
            return true
        }
        console.log("crc " + Vantor.getCrcFromFile(")")
            + blobPath.toUtf8() + R"("))
        console.log("packed " + Vantor.get7BitDataFromFile(")"
            + blobPath.toUtf8() + R"(", 0, 49).length)
        return true
    }
}
)");
    QProcess python;
    python.start("python3", { "-c", "import sys,zlib;print(zlib.crc32(open(sys.argv[1],'rb').read()))", blobPath });
    ASSERT_TRUE(python.waitForFinished(30000));
    const QString crc = QString::fromUtf8(python.readAllStandardOutput()).trimmed();

    // The motor's movement and stamps come twice: the high-speed road reads them on the input thread, which
    // may see the first ones before the assignment's target is bound (a movement without a target is ignored).
    const ScriptRun run
        = runTool({ "run", "--device", "Pad", "--preset-dir", presets.path(), "--property", "/Test/Fader=float",
                      "--property", "/Test/Fine=float", "--platter", "/Test/Platter", "--watch", "/Test/F", "--in",
                      "B0 07 40", "--in", "B0 01 40", "--in", "B0 21 00", "--in", "90 00 7F", "--in", "B0 10 7F",
                      "--in", "E0 00 00", "--in", "E0 00 01", "--in", "B0 10 7F", "--in", "E0 00 02", "--in",
                      "E0 00 03", "--in", "90 02 7F", "--watch", "/Client/Assignments/Pad/Custom", "--settle", "300" },
            runtime.path());
    EXPECT_EQ(run.code, 0) << run.errors.toStdString();
    const std::vector<QJsonObject> all = events(run.output);
    EXPECT_FLOAT_EQ(static_cast<float>(lastNormalized(all, "/Test/Fader")), 64.0f / 127.0f) << run.output.toStdString();
    EXPECT_FLOAT_EQ(static_cast<float>(lastNormalized(all, "/Test/Fine")), 8192.0f / 16383.0f);
    QStringList console;
    double platter = 0.0;
    for (const QJsonObject& event : all) {
        if (event.value("event") == "console")
            console.append(event.value("text").toString());
        if (event.value("event") == "platter" && event.value("timeStampMs").toDouble() > 0)
            platter = event.value("value").toDouble();
    }
    EXPECT_EQ(console, QStringList({ "crc " + crc, "packed 168", "created true null" })) << run.output.toStdString();
    EXPECT_TRUE(run.output.contains(R"("path":"/Client/Assignments/Pad/Custom/Mine")")) << run.output.toStdString();
    EXPECT_NEAR(platter, -0.1, 1e-12) << run.output.toStdString();

    QElapsedTimer quitting;
    quitting.start();
    const ScriptRun quit = runTool({ "run", "--device", "Pad", "--preset-dir", presets.path(), "--in", "90 01 7F",
                                       "--in", "90 00 7F", "--settle", "40000" },
        runtime.path());
    EXPECT_EQ(quit.code, 4) << quit.errors.toStdString();
    EXPECT_TRUE(quit.output.contains(R"({"code":4,"event":"quit","reason":"TestApp"})")) << quit.output.toStdString();
    EXPECT_LT(quitting.elapsed(), 30000); // ended by the quit, not by the 40 s settle
    QFile reason(runtime.file("engine-quit-reason"));
    ASSERT_TRUE(reason.open(QIODevice::ReadOnly));
    EXPECT_EQ(reason.readAll().trimmed(), "TestApp");
}
