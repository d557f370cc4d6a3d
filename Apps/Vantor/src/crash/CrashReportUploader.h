#pragma once
// Sends the crash reports of earlier runs, one after the other, as
// multipart/form-data POSTs: the field "sentry[release]" and the report as
// "upload_file_minidump". Sending needs the database's uploads switch, the
// user's consent (setting "CrashHandling/UploadConsent", off until set) and
// an address that is https (or http to this machine). A report the server
// took is removed; one that failed is kept. With the rate limit on, at most
// one report goes per hour.
//
// The upload address's query carries the access key: it appears in no log
// line and no file.

#include "crash/CrashReportDatabase.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

class QNetworkAccessManager;
class QNetworkReply;

class CrashReportUploader : public QObject
{
    Q_OBJECT
public:
    struct Options {
        QUrl url;
        QString release;
        bool limitRate = false;
        bool retryFailed = true;
        // Log lines go to this file when set, else to "ulvo.vantor.crashreport".
        QString logPath;
    };

    static constexpr int kRateLimitSeconds = 3600;
    static constexpr int kTransferTimeoutMs = 30000;

    CrashReportUploader(const CrashReportDatabase& database, Options options, QObject* parent = nullptr);

    // The user's answer to whether reports may be sent.
    static bool hasUploadConsent();
    static void setUploadConsent(bool consent);

    // Starts sending; `finished` follows (at once when nothing is due).
    void start();
    bool isFinished() const { return m_finished; }
    int uploadedCount() const { return m_uploaded; }
    int failedCount() const { return m_failed; }

signals:
    void finished();

private:
    void uploadNext();
    void onReplyFinished(QNetworkReply* reply, const QString& report);
    void finish();
    void log(bool warning, const QString& line) const;

    CrashReportDatabase m_database;
    const Options m_options;
    QNetworkAccessManager* m_network = nullptr;
    QStringList m_queue;
    int m_uploaded = 0;
    int m_failed = 0;
    bool m_started = false;
    bool m_finished = false;
};
