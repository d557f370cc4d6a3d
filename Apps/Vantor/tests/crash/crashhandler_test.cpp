#include "ConfigurationFile.h"
#include "VantorIdentity.h"
#include "VantorStateMap.h"
#include "VantorTranslatorFactory.h"
#include "crash/CrashHandler.h"
#include "crash/CrashReportDatabase.h"
#include "crash/CrashReportUploader.h"
#include "crash/CrashSignalHandler.h"

#include "shelltestsupport.h"
#include "testsupport/logcapture.h"

#include "state/translators/stringtranslator.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace
{

const char* const kRelease = "solvane@1.3.3.c27c25d";
const char* const kKey = "a0e4c1b97f3d28e6a5c0b1f49d7e3a82";

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

struct CrashReportsTest : ::testing::Test {
    shelltest::TestHome home;
    CrashReportDatabase database;

    void SetUp() override
    {
        home.enter();
        ASSERT_TRUE(database.initialize(home.crashReportFolder()));
        database.setUploadsEnabled(true);
    }
    QString addReport(const QString& id, const QByteArray& text = "Crash report\n")
    {
        const QString path = database.pendingFolder() + "/" + id + ".dmp";
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        return path;
    }
    QString uploadUrl(quint16 port) const
    {
        return QStringLiteral("http://127.0.0.1:%1/api/1388643/minidump/?sentry_key=%2").arg(port).arg(kKey);
    }
    // Runs one uploader to its end.
    std::unique_ptr<CrashReportUploader> upload(const QString& url, bool limitRate = false, bool retryFailed = true)
    {
        CrashReportUploader::Options options;
        options.url = QUrl(url);
        options.release = kRelease;
        options.limitRate = limitRate;
        options.retryFailed = retryFailed;
        options.logPath = home.crashReportFolder() + "/crashpadout.log";
        auto uploader = std::make_unique<CrashReportUploader>(database, options);
        uploader->start();
        EXPECT_TRUE(shelltest::processUntil([&] { return uploader->isFinished(); }));
        return uploader;
    }
};

} // namespace

TEST_F(CrashReportsTest, EachCrashSignalLeavesOneCompleteReport)
{
    for (const int signal : ulvoCrashHandler::kCrashSignals) {
        const QString folder = home.crashReportFolder() + "/signal" + QString::number(signal);
        ASSERT_TRUE(QDir().mkpath(folder));
        EXPECT_EXIT(
            {
                if (ulvoCrashHandler::installCrashSignalHandler(folder, "report", kRelease))
                    ::raise(signal);
                ::_exit(0);
            },
            ::testing::KilledBySignal(signal), "");
        const QStringList files = QDir(folder).entryList(QDir::Files);
        ASSERT_EQ(files, QStringList { "report.dmp" }) << "signal " << signal;
        const QByteArray report = readAll(folder + "/report.dmp");
        EXPECT_TRUE(report.startsWith("Crash report\nsignal: " + QByteArray::number(signal) + " SIG"));
        EXPECT_TRUE(report.contains("\nsentry[release]=solvane@1.3.3.c27c25d\n"));
        EXPECT_TRUE(report.contains("\nbacktrace:\n"));
        EXPECT_TRUE(report.contains("\nprocess: "));
    }
}

TEST_F(CrashReportsTest, TheDatabaseKeepsItsFoldersPrivateAndReportsInOrder)
{
    for (const QString& folder : { database.folder(), database.pendingFolder(), database.failedFolder() })
        EXPECT_EQ(QFileInfo(folder).permissions() & 0x0077, 0) << folder.toStdString();
    const QString first = addReport("first");
    {
        QFile older(first);
        ASSERT_TRUE(older.open(QIODevice::ReadWrite));
        older.setFileTime(QDateTime::currentDateTime().addSecs(-60), QFileDevice::FileModificationTime);
    }
    const QString second = addReport("second");
    QFile partial(database.pendingFolder() + "/partial.dmp.part"); // a report cut short
    ASSERT_TRUE(partial.open(QIODevice::WriteOnly));

    EXPECT_EQ(database.reportsToUpload(false), QStringList({ first, second }));
    ASSERT_TRUE(database.markFailed(first));
    EXPECT_EQ(database.reportsToUpload(false), QStringList { second });
    EXPECT_EQ(database.reportsToUpload(true).size(), 2);
    ASSERT_TRUE(database.markUploaded(second));
    EXPECT_EQ(database.reportsToUpload(true), QStringList { database.failedFolder() + "/first.dmp" });
}

TEST_F(CrashReportsTest, ReportsAreSentOnlyWithConsentAndKeptWithoutIt)
{
    const auto server = shelltest::LocalServer::http();
    ASSERT_TRUE(server->started());
    addReport("one", "Crash report\nsentry[release]=solvane@1.3.3.c27c25d\n");

    EXPECT_FALSE(CrashReportUploader::hasUploadConsent());
    auto refused = upload(uploadUrl(server->port()));
    EXPECT_EQ(refused->uploadedCount(), 0);
    EXPECT_EQ(database.reportsToUpload(true).size(), 1);

    CrashReportUploader::setUploadConsent(true);
    auto sent = upload(uploadUrl(server->port()));
    EXPECT_EQ(sent->uploadedCount(), 1);
    ASSERT_TRUE(server->waitForReceived(1));
    const QJsonObject request = server->received().at(0);
    EXPECT_EQ(request["path"].toString(), QStringLiteral("/api/1388643/minidump/?sentry_key=") + kKey);
    EXPECT_TRUE(request["type"].toString().startsWith("multipart/form-data"));
    const QString body = request["body"].toString();
    EXPECT_TRUE(body.contains("name=\"sentry[release]\"\r\n\r\nsolvane@1.3.3.c27c25d\r\n")) << body.toStdString();
    EXPECT_TRUE(body.contains("name=\"upload_file_minidump\"; filename=\"one.dmp\""));
    EXPECT_TRUE(database.reportsToUpload(true).isEmpty());
    EXPECT_TRUE(home.filesUnderHomeContaining("sentry_key").isEmpty());
    EXPECT_TRUE(readAll(home.crashReportFolder() + "/crashpadout.log").contains("report one.dmp uploaded (HTTP 200)"));
}

TEST_F(CrashReportsTest, AFailedUploadKeepsTheReportForTheNextStartWhenRetrying)
{
    CrashReportUploader::setUploadConsent(true);
    const auto failing = shelltest::LocalServer::http(500);
    ASSERT_TRUE(failing->started());
    addReport("kept");
    auto first = upload(uploadUrl(failing->port()));
    EXPECT_EQ(first->failedCount(), 1);
    EXPECT_EQ(database.reportsToUpload(true), QStringList { database.failedFolder() + "/kept.dmp" });
    EXPECT_TRUE(readAll(home.crashReportFolder() + "/crashpadout.log").contains("failed"));

    const auto working = shelltest::LocalServer::http();
    ASSERT_TRUE(working->started());
    auto withoutRetry = upload(uploadUrl(working->port()), false, false);
    EXPECT_EQ(withoutRetry->uploadedCount(), 0);
    auto withRetry = upload(uploadUrl(working->port()), false, true);
    EXPECT_EQ(withRetry->uploadedCount(), 1);
    EXPECT_TRUE(database.reportsToUpload(true).isEmpty());
    EXPECT_TRUE(home.filesUnderHomeContaining("sentry_key").isEmpty());
}

TEST_F(CrashReportsTest, TheRateLimitSendsOneReportAnHour)
{
    CrashReportUploader::setUploadConsent(true);
    const auto server = shelltest::LocalServer::http();
    ASSERT_TRUE(server->started());
    addReport("a");
    addReport("b");
    EXPECT_EQ(upload(uploadUrl(server->port()), true)->uploadedCount(), 1);
    EXPECT_EQ(upload(uploadUrl(server->port()), true)->uploadedCount(), 0);
    EXPECT_EQ(database.reportsToUpload(true).size(), 1);
    EXPECT_EQ(upload(uploadUrl(server->port()), false)->uploadedCount(), 1);
}

TEST_F(CrashReportsTest, OnlyEncryptedOrLocalAddressesAndSwitchedOnUploadsSend)
{
    CrashReportUploader::setUploadConsent(true);
    addReport("stays");
    testsupport::LogCapture log;
    EXPECT_EQ(
        upload(QStringLiteral("http://crash-reports.invalid/api/1/minidump/?sentry_key=") + kKey)->uploadedCount(), 0);
    EXPECT_TRUE(readAll(home.crashReportFolder() + "/crashpadout.log")
                    .contains("the upload address http://crash-reports.invalid/api/1/minidump/ is neither https"));

    database.setUploadsEnabled(false);
    const auto server = shelltest::LocalServer::http();
    ASSERT_TRUE(server->started());
    EXPECT_EQ(upload(uploadUrl(server->port()))->uploadedCount(), 0);
    EXPECT_EQ(database.reportsToUpload(true).size(), 1);
    EXPECT_TRUE(home.filesUnderHomeContaining("sentry_key").isEmpty());
    EXPECT_FALSE(log.contains("sentry_key"));
}

TEST_F(CrashReportsTest, TheStartReadsIdentityAndConfiguration)
{
    VantorIdentity::publish(QCoreApplication::instance());
    ulvo::refptr<VantorStateMap> map(new VantorStateMap(new VantorTranslatorFactory));
    map->captureIdleThreadId();
    ConfigurationFile::parseConfigurationFileToStateMap(map.get(), { "Solvane" });

    ulvoCrashHandler::CrashHandlerInputs inputs = ulvoCrashHandler::gatherCrashHandlerInputs(map.get());
    EXPECT_EQ(inputs.project, "solvane");
    EXPECT_EQ(inputs.release, kRelease);
    EXPECT_TRUE(inputs.uploadUrl.startsWith("https://")) << "shipped default";
    EXPECT_EQ(inputs.databasePath, home.userDataFolder() + "/CrashReportDB/");
    EXPECT_EQ(inputs.logPath, home.userDataFolder() + "/CrashReportDB/crashpadout.log");
    EXPECT_TRUE(inputs.uploadsEnabled);
    EXPECT_FALSE(inputs.limitRate);
    EXPECT_TRUE(inputs.retryOnStartup);

    // A deployment's own address and switches.
    home.programSettings()->setValue("CrashHandling/UploadUrl/solvane", "https://reports.example/api/1/?sentry_key=k");
    ulvo::refptr<VantorStateMap> other(new VantorStateMap(new VantorTranslatorFactory));
    other->captureIdleThreadId();
    const QString name = home.home() + "/switches.txt";
    QFile file(name);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(
        "/CrashHandling/RedirectLogOutput False\n/CrashHandling/LimitRate True\n/CrashHandling/AutoUpload False\n");
    file.close();
    ASSERT_TRUE(ConfigurationFile::readStateMapTextFile(name, other.get(), QString()));
    inputs = ulvoCrashHandler::gatherCrashHandlerInputs(other.get());
    EXPECT_EQ(inputs.uploadUrl, "https://reports.example/api/1/?sentry_key=k");
    EXPECT_TRUE(inputs.logPath.isEmpty());
    EXPECT_TRUE(inputs.limitRate);
    EXPECT_FALSE(inputs.uploadsEnabled);

    // A project without an address starts nothing.
    QCoreApplication::instance()->setProperty("CrashReportUploadingProjectUrl", "solvane-nightly");
    EXPECT_TRUE(ulvoCrashHandler::gatherCrashHandlerInputs(map.get()).uploadUrl.isNull());
    EXPECT_FALSE(ulvoCrashHandler::initCrashHandler(map.get()));
    EXPECT_EQ(ulvoCrashHandler::uploader(), nullptr);
}
