#include "crash/CrashHandler.h"

#include "SecureEndpoint.h"
#include "VantorLogging.h"
#include "crash/CrashReportDatabase.h"
#include "crash/CrashSignalHandler.h"

#include "state/files/configuration.h"
#include "ulvo/pathutils.h"

#include <QCoreApplication>
#include <QUuid>

namespace ulvoCrashHandler
{

namespace
{

QPointer<CrashReportUploader>& currentUploader()
{
    static QPointer<CrashReportUploader> current;
    return current;
}

const char* yesNo(bool value)
{
    return value ? "true" : "false";
}

} // namespace

CrashHandlerInputs gatherCrashHandlerInputs(StateMap* map)
{
    CrashHandlerInputs inputs;
    const QCoreApplication* application = QCoreApplication::instance();
    inputs.project = application ? application->property("CrashReportUploadingProjectUrl").toString() : QString();
    inputs.release = application ? application->property("CrashReportRelease").toString() : QString();
    inputs.uploadUrl = Configuration::crashFileUploadUrl(map, inputs.project);
    if (inputs.uploadUrl.isEmpty())
        inputs.uploadUrl = QString(); // no address: no handler
    inputs.uploadsEnabled = Configuration::autoCrashUpload(map);
    inputs.limitRate = Configuration::limitUploadRate(map);
    inputs.retryOnStartup = Configuration::retryFailedCrashReportUploadOnStartup(map);
    if (!inputs.uploadUrl.isNull()) {
        const QString userFolder
            = ulvoUtils::path::userAppFolder(QCoreApplication::applicationName(), QCoreApplication::organizationName());
        inputs.databasePath = QStringLiteral("%1/CrashReportDB/").arg(userFolder);
        if (Configuration::redirectCrashpadLogOutput(map))
            inputs.logPath = inputs.databasePath + QStringLiteral("crashpadout.log");
    }
    return inputs;
}

bool initCrashHandler(StateMap* map)
{
    const CrashHandlerInputs inputs = gatherCrashHandlerInputs(map);
    if (inputs.uploadUrl.isNull())
        return false;
    const bool started = startCrashHandler(inputs.databasePath, inputs.uploadsEnabled, inputs.limitRate,
        inputs.uploadUrl, inputs.release, inputs.logPath, inputs.retryOnStartup);
    qCDebug(log_vantor_crash_report).noquote() << "Start crash handler:" << yesNo(started);
    return started;
}

bool startCrashHandler(const QString& databasePath, bool uploadsEnabled, bool limitRate, const QString& uploadUrl,
    const QString& release, const QString& logPath, bool retryOnStartup)
{
    qCDebug(log_vantor_crash_report).noquote() << "startCrashHandler";
    qCDebug(log_vantor_crash_report).noquote() << "uploadUrl=" << SecureEndpoint::forLog(uploadUrl);
    qCDebug(log_vantor_crash_report).noquote() << "release=" << release;
    qCDebug(log_vantor_crash_report).noquote() << "report db path=" << databasePath;
    qCDebug(log_vantor_crash_report).noquote() << "crashpadLogPathName=" << logPath;
    qCDebug(log_vantor_crash_report).noquote() << "retryFailedUploadOnStartup=" << yesNo(retryOnStartup);

    CrashReportDatabase database;
    if (!database.initialize(databasePath)) {
        qCWarning(log_vantor_crash_report) << "startCrashHandler(): Database initialization failed";
        return false;
    }
    database.setUploadsEnabled(uploadsEnabled);

    const QString reportId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    if (!installCrashSignalHandler(database.pendingFolder(), reportId, release)) {
        qCWarning(log_vantor_crash_report) << "startCrashHandler(): StartHandler failed";
        return false;
    }

    CrashReportUploader::Options options;
    options.url = QUrl(uploadUrl);
    options.release = release;
    options.limitRate = limitRate;
    options.retryFailed = retryOnStartup;
    options.logPath = logPath;
    QPointer<CrashReportUploader>& current = currentUploader();
    delete current.data();
    current = new CrashReportUploader(database, options, QCoreApplication::instance());
    current->start();
    return true;
}

CrashReportUploader* uploader()
{
    return currentUploader().data();
}

} // namespace ulvoCrashHandler
