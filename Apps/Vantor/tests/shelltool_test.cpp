// The shell's services in a real process: the developer tool starts up as
// the program does, in a home of the test's own.
#include "shelltestsupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QUdpSocket>

#include <csignal>

using shelltest::runTool;

namespace
{

const char* const kKey = "a0e4c1b97f3d28e6a5c0b1f49d7e3a82";

QStringList reportsIn(const QString& folder)
{
    return QDir(folder).entryList({ "*.dmp" }, QDir::Files);
}

struct ShellToolTest : ::testing::Test {
    shelltest::TestHome home;
};

} // namespace

TEST_F(ShellToolTest, AConfigurationThatCannotBeLoadedEndsTheStart)
{
    for (const char* name : { "nosuch", "../x" }) {
        const shelltest::ToolRun run = runTool({ "start", "-s", name }, home);
        EXPECT_EQ(run.signal, SIGABRT) << name;
        EXPECT_TRUE(run.err.contains("Configuration file could not be loaded"))
            << name << ": " << run.err.toStdString();
        EXPECT_TRUE(run.out.isEmpty()) << name;
    }
    EXPECT_TRUE(reportsIn(home.crashReportFolder() + "/pending").isEmpty()) << "no crash handler yet";
}

TEST_F(ShellToolTest, ACrashLeavesOneReportThatTheNextStartSendsOnceTheUserAgreed)
{
    const auto server = shelltest::LocalServer::http();
    ASSERT_TRUE(server->started());
    home.programSettings()->setValue("CrashHandling/UploadUrl/solvane",
        QStringLiteral("http://127.0.0.1:%1/api/1388643/minidump/?sentry_key=%2").arg(server->port()).arg(kKey));

    const shelltest::ToolRun crash = runTool({ "crash" }, home);
    EXPECT_EQ(crash.signal, SIGSEGV);
    const QString pending = home.crashReportFolder() + "/pending";
    ASSERT_EQ(reportsIn(pending).size(), 1);

    const shelltest::ToolRun withoutConsent = runTool({ "start", "-d0" }, home);
    EXPECT_EQ(withoutConsent.exitCode, 0) << withoutConsent.err.toStdString();
    EXPECT_TRUE(withoutConsent.out.contains("crash reports uploaded: 0"));
    EXPECT_TRUE(server->received().empty());
    EXPECT_EQ(reportsIn(pending).size(), 1);

    home.programSettings()->setValue("CrashHandling/UploadConsent", true);
    const shelltest::ToolRun withConsent = runTool({ "start", "-d0" }, home);
    EXPECT_EQ(withConsent.exitCode, 0) << withConsent.err.toStdString();
    EXPECT_TRUE(withConsent.out.contains("crash reports uploaded: 1")) << withConsent.out.toStdString();
    ASSERT_TRUE(server->waitForReceived(1));
    const QString body = server->received().at(0)["body"].toString();
    EXPECT_TRUE(body.contains("solvane@1.3.3.c27c25d"));
    EXPECT_TRUE(body.contains("signal: 11 SIGSEGV"));
    EXPECT_TRUE(reportsIn(pending).isEmpty());

    for (const shelltest::ToolRun* run : { &crash, &withoutConsent, &withConsent }) {
        EXPECT_FALSE(run->out.contains("sentry_key"));
        EXPECT_FALSE(run->err.contains("sentry_key"));
    }
    EXPECT_TRUE(withConsent.out.contains("uploadUrl= http://127.0.0.1:")) << "logged without its key";
    EXPECT_EQ(home.filesUnderHomeContaining("sentry_key"), QStringList());
    EXPECT_EQ(home.filesUnderHomeContaining(kKey), QStringList());
}

TEST_F(ShellToolTest, LogLinesTravelAsDatagramsToTheListener)
{
    const auto listener = shelltest::LocalServer::udp();
    ASSERT_TRUE(listener->started());
    const QString target = QStringLiteral("127.0.0.1:%1").arg(listener->port());
    const shelltest::ToolRun run = runTool({ "log", "-d", target, "first line", "second|part" }, home);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(run.out.isEmpty());
    ASSERT_TRUE(listener->waitForReceived(2));
    QStringList messages;
    for (const QJsonObject& datagram : listener->received()) {
        const QStringList fields = datagram["data"].toString().split('|');
        if (fields.value(5) == "first line") {
            ASSERT_EQ(fields.size(), 7);
            EXPECT_EQ(fields[1], "1");
            EXPECT_EQ(fields[6], "ulvo.vantor");
        }
        messages.append(fields.value(5));
    }
    EXPECT_TRUE(messages.contains("first line"));
    EXPECT_TRUE(messages.contains("second")) << "a \"|\" in a message is sent as it is";
}

TEST_F(ShellToolTest, TheConsoleSwitchWinsAndWithoutSwitchesNothingIsPrinted)
{
    const auto listener = shelltest::LocalServer::udp();
    ASSERT_TRUE(listener->started());
    const QString target = QStringLiteral("127.0.0.1:%1").arg(listener->port());

    const shelltest::ToolRun console = runTool({ "log", "-d", target, "-d0", "to the console" }, home);
    EXPECT_TRUE(console.out.contains("ulvo.vantor: to the console")) << console.out.toStdString();
    EXPECT_TRUE(console.out.contains("\x1b[1;33m")) << "warnings are yellow";

    const shelltest::ToolRun silent = runTool({ "log", "nowhere" }, home);
    EXPECT_EQ(silent.exitCode, 0);
    EXPECT_TRUE(silent.out.isEmpty()) << silent.out.toStdString();
    EXPECT_FALSE(silent.err.contains("nowhere"));

    const shelltest::ToolRun threads = runTool({ "log", "-d0", "-dthread", "-dthreadname", "named" }, home);
    EXPECT_TRUE(threads.out.contains("\x1b[1;34m[0x")) << threads.out.toStdString();

    EXPECT_TRUE(listener->received().empty());
}

TEST_F(ShellToolTest, ARefusedTargetFallsBackToTheConsole)
{
    quint16 closed = 0;
    {
        QUdpSocket socket;
        socket.bind(QHostAddress(QHostAddress::LocalHost), 0);
        closed = socket.localPort();
    }
    QStringList arguments { "log", "-d", QStringLiteral("127.0.0.1:%1").arg(closed) };
    for (int i = 0; i < 10; ++i)
        arguments.append(QStringLiteral("line%1").arg(i));
    const shelltest::ToolRun run = runTool(arguments, home);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(run.out.contains("ulvo.vantor: line9")) << run.out.toStdString();
}

TEST_F(ShellToolTest, PowerStatusFromAFolderOfSupplies)
{
    const QString folder = home.home() + "/supplies";
    for (const auto& [file, value] : { std::pair { "BAT0/type", "Battery" }, std::pair { "BAT0/capacity", "57" },
             std::pair { "BAT0/status", "Discharging" }, std::pair { "AC/type", "Mains" },
             std::pair { "AC/online", "0" } }) {
        QDir().mkpath(QFileInfo(folder + "/" + file).absolutePath());
        QFile out(folder + "/" + file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(QByteArray(value) + "\n");
    }
    const shelltest::ToolRun run = runTool({ "power", "--sysfs", folder }, home);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, "hasBattery=true isOnAcPowerSource=false isCharging=false batteryPower=0.57\n");
}

TEST_F(ShellToolTest, PostsGoToTheAnalyticsServerOnlyWithConsent)
{
    const auto server = shelltest::LocalServer::http();
    ASSERT_TRUE(server->started());
    home.programSettings()->setValue("Analytics/Server", QStringLiteral("http://127.0.0.1:%1").arg(server->port()));
    // No statistics account is built in: the token is a setting.
    home.programSettings()->setValue("Identity/GoogleAnalyticsToken", QStringLiteral("UA-12345-6"));

    const shelltest::ToolRun refused = runTool({ "post", "v=1&t=event", "-d0" }, home);
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(refused.out.contains("Analytics disabled")) << refused.out.toStdString();

    home.programSettings()->setValue("Analytics/Enabled", true);
    const shelltest::ToolRun posted = runTool({ "post", "v=1&t=event" }, home);
    EXPECT_EQ(posted.exitCode, 0) << posted.out.toStdString() << posted.err.toStdString();
    ASSERT_TRUE(server->waitForReceived(1));
    EXPECT_EQ(server->received().at(0)["path"].toString(), "/collect");
    EXPECT_EQ(server->received().at(0)["body"].toString(), "v=1&t=event");
}
