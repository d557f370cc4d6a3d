#pragma once
// The local store of crash reports: "pending/" holds reports not yet sent,
// "failed/" those whose upload failed, "settings.ini" the uploads switch and
// the time of the last upload attempt. Reports stay until a server has taken
// them.

#include <QDateTime>
#include <QString>
#include <QStringList>

class CrashReportDatabase
{
public:
    // Opens the database in `folder`, creating the folders (private to the
    // user) when missing. False when they cannot be created.
    bool initialize(const QString& folder);

    QString folder() const { return m_folder; }
    QString pendingFolder() const;
    QString failedFolder() const;

    bool uploadsEnabled() const;
    void setUploadsEnabled(bool enabled);
    QDateTime lastUploadAttempt() const;
    void setLastUploadAttempt(const QDateTime& when);

    // Complete reports due for upload, oldest first: the pending ones, and
    // with `includeFailed` those that failed before.
    QStringList reportsToUpload(bool includeFailed) const;
    // Removes a report the server has taken.
    bool markUploaded(const QString& report);
    // Keeps a report whose upload failed, in "failed/".
    bool markFailed(const QString& report);

private:
    QString settingsFile() const;

    QString m_folder;
};
