#include "VantorIdentity.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QSettings>

namespace VantorIdentity
{

namespace
{

const char* const kRevision = "1.3.3.c27c25d";
const char* const kCrashReportProject = "solvane";

QString setting(const char* property, const char* fallback)
{
    return QSettings().value(QStringLiteral("Identity/") + QLatin1String(property), QLatin1String(fallback)).toString();
}

} // namespace

void publish(QCoreApplication* application)
{
    QCoreApplication::setOrganizationName(QStringLiteral("Trelmark"));
    application->setProperty("ProductCode", QStringLiteral("TVKM"));
    QCoreApplication::setApplicationName(QStringLiteral("Solvane"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Solvane"));
    application->setProperty("ApplicationID", QStringLiteral("Solvane"));
    application->setProperty("ApplicationDisplayName", QStringLiteral("Solvane"));
    application->setProperty("VersionMajor", QStringLiteral("1"));
    application->setProperty("VersionMinor", QStringLiteral("3"));
    application->setProperty("VersionSub", QStringLiteral("3"));
    application->setProperty("VersionRevision", QLatin1String(kRevision));
    application->setProperty("Version", QStringLiteral("1.3.3"));
    application->setProperty("UserFileFolder", QStringLiteral("Solvane"));
    application->setProperty("OfflineAnalyzer", QStringLiteral("OfflineAnalyzer"));
    // No statistics account is built in: without a configured token the
    // statistics stay off.
    application->setProperty("GoogleAnalyticsToken", setting("GoogleAnalyticsToken", ""));
    application->setProperty("GoogleAnalytivsVersionSuffix", QStringLiteral("R"));
    application->setProperty("RepositoryVersion", QStringLiteral("c27c25d"));
    application->setProperty(
        "UpdateServerUrl", setting("UpdateServerUrl", "http://updates.invalid/SolvaneUpdates.xml"));
    application->setProperty(
        "DefaultUpdateWebPage", setting("DefaultUpdateWebPage", "http://www.invalid/UpdateSolvane/"));
    application->setProperty("EnableNetworkDefault", false);
    application->setProperty("EnableSyncingOverNetworkDefault", false);
    application->setProperty("EnableFiletransferDefault", false);
    application->setProperty("CrashReportUploadingProjectUrl", QLatin1String(kCrashReportProject));
    application->setProperty("CrashReportRelease",
        QStringLiteral("%1@%2").arg(QLatin1String(kCrashReportProject), QLatin1String(kRevision)));
}

} // namespace VantorIdentity
