// The developer tool devicetool lists the devices and runs the null device.
#include "testsupport/besideprogram.h"
#include "../devicetoolrun.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>

#include <sys/resource.h>

namespace
{

QJsonObject runJson(const QStringList& arguments, int expectedExit = 0)
{
    const ToolRun run = devicetool(QStringList { QStringLiteral("run"), QStringLiteral("--json") } + arguments);
    EXPECT_EQ(run.exitCode, expectedExit) << run.err.constData();
    return QJsonDocument::fromJson(run.out).object();
}

} // namespace

TEST(DeviceTool, ListsTheNullDeviceWithWhatItOffers)
{
    const ToolRun run = devicetool({ QStringLiteral("list"), QStringLiteral("--json") });
    ASSERT_EQ(run.exitCode, 0) << run.err.constData();
    EXPECT_TRUE(run.err.isEmpty()) << run.err.constData();
    const QJsonArray devices = QJsonDocument::fromJson(run.out).array();
    ASSERT_FALSE(devices.isEmpty()) << run.out.constData();
    const QJsonObject null = devices.last().toObject();
    EXPECT_EQ(null["name"].toString(), QStringLiteral("Null Output"));
    EXPECT_EQ(null["type"].toString(), QStringLiteral("out"));
    EXPECT_EQ(null["channels"].toInt(), 2);
    EXPECT_EQ(null["rates"].toArray(), (QJsonArray { 44100, 48000, 96000 }));
    EXPECT_EQ(null["sizes"].toArray(), (QJsonArray { 32, 64, 128, 256, 512, 1024, 2048, 4096, 8192 }));
    bool anotherOutput = false;
    for (const QJsonValue& device : devices)
        anotherOutput = anotherOutput
            || (device["type"].toString() == QLatin1String("out")
                && device["name"].toString() != null["name"].toString());
    EXPECT_EQ(null["default"].toBool(), !anotherOutput);
}

TEST(DeviceTool, RunsTheNullDeviceInRealTime)
{
    const QJsonObject result
        = runJson({ "--device", "Null Output", "--rate", "48000", "--buffer", "256", "--seconds", "1" });
    // 48000 / 256 blocks a second, one more for the block at the start; a
    // loaded machine stretches the tool's own second a little.
    EXPECT_GE(result["callbacks"].toInt(), 180);
    EXPECT_LE(result["callbacks"].toInt(), 200);
    EXPECT_EQ(result["frames"].toArray(), QJsonArray { 256 });
    EXPECT_EQ(result["outputs"].toInt(), 2);
    EXPECT_EQ(result["rate"].toInt(), 48000);
    EXPECT_EQ(result["restarts"].toInt(), 0);
    EXPECT_TRUE(result.contains("jitterP99Ms"));
}

TEST(DeviceTool, ARateSwitchRestartsOnceAndARefusedRateFails)
{
    const QJsonObject switched = runJson({ "--device", "Null Output", "--rate", "48000", "--buffer", "256", "--seconds",
        "0.6", "--switch-rate", "96000", "--at", "0.3" });
    EXPECT_EQ(switched["restarts"].toInt(), 1);
    EXPECT_EQ(switched["rate"].toInt(), 96000);

    const ToolRun refused = devicetool(
        { "run", "--json", "--device", "Null Output", "--rate", "50000", "--buffer", "256", "--seconds", "0.2" });
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(refused.err.contains("FAILED to set samplerate for device: Null Output")) << refused.err.constData();
    EXPECT_EQ(QJsonDocument::fromJson(refused.out).object()["rate"].toInt(), 44100);
}

TEST(DeviceTool, AnUnknownDeviceOrABadCommandLineFails)
{
    const ToolRun unknown
        = devicetool({ "run", "--device", "No Such Device", "--rate", "48000", "--buffer", "256", "--seconds", "1" });
    EXPECT_EQ(unknown.exitCode, 1);
    EXPECT_TRUE(unknown.err.contains("No Such Device"));
    EXPECT_TRUE(unknown.out.isEmpty());
    EXPECT_EQ(devicetool({ "run", "--device", "Null Output", "--rate", "fast" }).exitCode, 2);
    EXPECT_EQ(devicetool({ "run", "--device", "Null Output", "--rate", "48000", "--buffer", "256", "--seconds", "1",
                             "--switch-rate", "96000" })
                  .exitCode,
        2);
    EXPECT_EQ(devicetool({ "play" }).exitCode, 2);
}

TEST(DeviceTool, ARefusedRealtimePriorityIsLoggedOnce)
{
    // Without CAP_SYS_NICE and with no real-time allowance, SCHED_FIFO is refused.
    rlimit limit {};
    if (getrlimit(RLIMIT_RTPRIO, &limit) == 0 && limit.rlim_cur >= 80)
        GTEST_SKIP() << "this user may use SCHED_FIFO 80 without privileges";
    const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
    if (setpriv.isEmpty())
        GTEST_SKIP() << "setpriv (util-linux) is not installed";
    QProcess process;
    // Two starts (the rate switch restarts the device), one line.
    process.start(setpriv,
        { "--bounding-set=-sys_nice", "--inh-caps=-sys_nice", testsupport::besideProgram(ULVO_DEVICETOOL_PATH), "run",
            "--device", "Null Output", "--rate", "48000", "--buffer", "256", "--seconds", "0.4", "--switch-rate",
            "96000", "--at", "0.2" });
    ASSERT_TRUE(process.waitForFinished(60000));
    const QByteArray err = process.readAllStandardError();
    if (process.exitCode() != 0 && err.contains("setpriv"))
        GTEST_SKIP() << "setpriv cannot drop the capability here: " << err.constData();
    ASSERT_EQ(process.exitCode(), 0) << err.constData();
    EXPECT_EQ(err.count("refused real-time scheduling (SCHED_FIFO 80) for NullAudio"), 1) << err.constData();
}
