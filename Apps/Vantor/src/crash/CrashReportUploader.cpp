#include "crash/CrashReportUploader.h"

#include "SecureEndpoint.h"
#include "VantorLogging.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QHttpMultiPart>
#include <QMetaEnum>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSettings>
#include <QTextStream>

namespace
{

const char* const kConsentKey = "CrashHandling/UploadConsent";

QHttpPart textPart(const QByteArray& name, const QByteArray& value)
{
    QHttpPart part;
    part.setHeader(QNetworkRequest::ContentDispositionHeader, QByteArray("form-data; name=\"") + name + '"');
    part.setBody(value);
    return part;
}

} // namespace

CrashReportUploader::CrashReportUploader(const CrashReportDatabase& database, Options options, QObject* parent)
    : QObject(parent)
    , m_database(database)
    , m_options(std::move(options))
{
}

bool CrashReportUploader::hasUploadConsent()
{
    return QSettings().value(QLatin1String(kConsentKey), false).toBool();
}

void CrashReportUploader::setUploadConsent(bool consent)
{
    QSettings().setValue(QLatin1String(kConsentKey), consent);
}

void CrashReportUploader::start()
{
    if (m_started)
        return;
    m_started = true;
    m_queue = m_database.reportsToUpload(m_options.retryFailed);
    if (m_queue.isEmpty())
        return finish();
    if (!m_database.uploadsEnabled()) {
        log(false, QStringLiteral("%1 reports kept: uploads are switched off").arg(m_queue.size()));
        return finish();
    }
    if (!hasUploadConsent()) {
        log(false, QStringLiteral("%1 reports kept: the user has not agreed to uploads").arg(m_queue.size()));
        return finish();
    }
    if (!SecureEndpoint::isAllowed(m_options.url)) {
        log(true,
            QStringLiteral("%1 reports kept: the upload address %2 is neither https nor on this machine")
                .arg(m_queue.size())
                .arg(SecureEndpoint::forLog(m_options.url)));
        return finish();
    }
    if (m_options.limitRate) {
        const QDateTime last = m_database.lastUploadAttempt();
        const QDateTime now = QDateTime::currentDateTimeUtc();
        if (last.isValid() && last <= now && last.secsTo(now) < kRateLimitSeconds) {
            log(false, QStringLiteral("%1 reports kept: one upload per hour").arg(m_queue.size()));
            return finish();
        }
        m_queue = m_queue.mid(0, 1);
    }
    m_network = new QNetworkAccessManager(this);
    uploadNext();
}

void CrashReportUploader::uploadNext()
{
    if (m_queue.isEmpty())
        return finish();
    const QString report = m_queue.takeFirst();
    auto* file = new QFile(report);
    if (!file->open(QIODevice::ReadOnly)) {
        delete file;
        log(true, QStringLiteral("report %1 cannot be read").arg(QFileInfo(report).fileName()));
        ++m_failed;
        return uploadNext();
    }

    auto* multiPart = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    multiPart->append(textPart("sentry[release]", m_options.release.toUtf8()));
    QHttpPart dump;
    dump.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/octet-stream"));
    dump.setHeader(QNetworkRequest::ContentDispositionHeader,
        QByteArray("form-data; name=\"upload_file_minidump\"; filename=\"") + QFileInfo(report).fileName().toUtf8()
            + '"');
    dump.setBodyDevice(file);
    file->setParent(multiPart);
    multiPart->append(dump);

    QNetworkRequest request(m_options.url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setTransferTimeout(kTransferTimeoutMs);
    m_database.setLastUploadAttempt(QDateTime::currentDateTimeUtc());
    log(false,
        QStringLiteral("uploading report %1 to %2")
            .arg(QFileInfo(report).fileName(), SecureEndpoint::forLog(m_options.url)));
    QNetworkReply* reply = m_network->post(request, multiPart);
    multiPart->setParent(reply);
    connect(reply, &QNetworkReply::finished, this, [this, reply, report] { onReplyFinished(reply, report); });
}

void CrashReportUploader::onReplyFinished(QNetworkReply* reply, const QString& report)
{
    reply->deleteLater();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QString name = QFileInfo(report).fileName();
    if (reply->error() == QNetworkReply::NoError && status >= 200 && status < 300) {
        m_database.markUploaded(report);
        ++m_uploaded;
        log(false, QStringLiteral("report %1 uploaded (HTTP %2)").arg(name).arg(status));
    } else {
        // The error's own text may quote the address, key included: only its name is logged.
        const char* error = QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(reply->error());
        m_database.markFailed(report);
        ++m_failed;
        log(true,
            QStringLiteral("upload of report %1 failed: %2 (HTTP %3); the report is kept")
                .arg(name, QLatin1String(error ? error : "error"))
                .arg(status));
    }
    uploadNext();
}

void CrashReportUploader::finish()
{
    if (m_finished)
        return;
    m_finished = true;
    emit finished();
}

void CrashReportUploader::log(bool warning, const QString& line) const
{
    if (m_options.logPath.isEmpty()) {
        if (warning)
            qCWarning(log_vantor_crash_report).noquote() << line;
        else
            qCInfo(log_vantor_crash_report).noquote() << line;
        return;
    }
    QFile file(m_options.logPath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text))
        return;
    QTextStream out(&file);
    out.setCodec("UTF-8");
    out << QDateTime::currentDateTime().toString(Qt::ISODateWithMs) << ' ' << (warning ? "warning: " : "") << line
        << '\n';
}
