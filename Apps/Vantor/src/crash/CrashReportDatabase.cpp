#include "crash/CrashReportDatabase.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <algorithm>

namespace
{

constexpr QFileDevice::Permissions kPrivateFolder
    = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

bool makePrivateFolder(const QString& path)
{
    if (!QDir().mkpath(path))
        return false;
    return QFile::setPermissions(path, kPrivateFolder);
}

QFileInfoList reportsIn(const QString& folder)
{
    return QDir(folder).entryInfoList({ QStringLiteral("*.dmp") }, QDir::Files | QDir::NoSymLinks);
}

} // namespace

bool CrashReportDatabase::initialize(const QString& folder)
{
    m_folder = QDir::cleanPath(folder);
    return makePrivateFolder(m_folder) && makePrivateFolder(pendingFolder()) && makePrivateFolder(failedFolder());
}

QString CrashReportDatabase::pendingFolder() const
{
    return m_folder + QStringLiteral("/pending");
}

QString CrashReportDatabase::failedFolder() const
{
    return m_folder + QStringLiteral("/failed");
}

QString CrashReportDatabase::settingsFile() const
{
    return m_folder + QStringLiteral("/settings.ini");
}

bool CrashReportDatabase::uploadsEnabled() const
{
    return QSettings(settingsFile(), QSettings::IniFormat).value(QStringLiteral("UploadsEnabled"), false).toBool();
}

void CrashReportDatabase::setUploadsEnabled(bool enabled)
{
    QSettings(settingsFile(), QSettings::IniFormat).setValue(QStringLiteral("UploadsEnabled"), enabled);
}

QDateTime CrashReportDatabase::lastUploadAttempt() const
{
    return QSettings(settingsFile(), QSettings::IniFormat).value(QStringLiteral("LastUploadAttempt")).toDateTime();
}

void CrashReportDatabase::setLastUploadAttempt(const QDateTime& when)
{
    QSettings(settingsFile(), QSettings::IniFormat).setValue(QStringLiteral("LastUploadAttempt"), when);
}

QStringList CrashReportDatabase::reportsToUpload(bool includeFailed) const
{
    QFileInfoList reports = reportsIn(pendingFolder());
    if (includeFailed)
        reports += reportsIn(failedFolder());
    std::stable_sort(reports.begin(), reports.end(),
        [](const QFileInfo& a, const QFileInfo& b) { return a.lastModified() < b.lastModified(); });
    QStringList paths;
    for (const QFileInfo& report : reports)
        paths.append(report.absoluteFilePath());
    return paths;
}

bool CrashReportDatabase::markUploaded(const QString& report)
{
    return QFile::remove(report);
}

bool CrashReportDatabase::markFailed(const QString& report)
{
    const QString target = failedFolder() + QLatin1Char('/') + QFileInfo(report).fileName();
    if (QFileInfo(report).absoluteFilePath() == QFileInfo(target).absoluteFilePath())
        return true;
    QFile::remove(target);
    return QFile::rename(report, target);
}
