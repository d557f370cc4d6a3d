#include "analytics/GoogleAnalyticsController.h"

#include "SecureEndpoint.h"
#include "VantorLogging.h"

#include "state/bindings/qmlpropertyfilter.h"
#include "state/translators/stringtranslator.h"
#include "state/translators/twostatetranslator.h"

#include <QCoreApplication>
#include <QMetaEnum>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSettings>
#include <QThread>
#include <QUuid>

#include <sys/utsname.h>

namespace
{

const char* const kDataProperty = "Data";

QString applicationProperty(const char* name)
{
    const QCoreApplication* application = QCoreApplication::instance();
    return application ? application->property(name).toString() : QString();
}

State stringState(const QString& text, bool alwaysSend = false)
{
    return StringTranslator::createInitialState(text.toUtf8().toStdString(), alwaysSend);
}

State switchState(bool on)
{
    return TwoStateTranslator::createInitialState(on, false, "Off", "On", false);
}

QString machineName()
{
    utsname names {};
    if (::uname(&names) != 0)
        return QStringLiteral("unknown");
    return QString::fromLatin1(names.machine);
}

} // namespace

GoogleAnalyticsController::GoogleAnalyticsController(ulvo::INode* parent, StateMap* stateMap)
    : StateNode(parent, "Analytics", stateMap, true)
    , m_readOnlyFilter(new SimpleFilter(false))
{
    QSettings settings;
    settings.beginGroup(QStringLiteral("Analytics"));
    bool createdNow = false;
    if (!settings.contains(QStringLiteral("Uuid"))) {
        settings.setValue(QStringLiteral("Uuid"), QUuid::createUuid());
        createdNow = true;
    }
    m_enabled = settings.value(QStringLiteral("Enabled"), false).toBool();

    const QString appVersion = applicationProperty("VersionRevision") + QLatin1Char('-')
        + applicationProperty("GoogleAnalytivsVersionSuffix");
    QString uuid = settings.value(QStringLiteral("Uuid")).toString();
    uuid.remove(QLatin1Char('{')).remove(QLatin1Char('}'));

    m_appVersion = registerProperty("AppVersion", stringState(appVersion), Force);
    m_uuid = registerProperty("Uuid", stringState(uuid), Force);
    m_tokenText = applicationProperty("GoogleAnalyticsToken");
    if (m_tokenText.isEmpty()) {
        m_enabled = false;
        qCWarning(log_vantor_analytics) << "Disabling GoogleAnalytics because token is empty";
    }
    m_token = registerProperty("Token", stringState(m_tokenText), 0);
    m_optIn = registerProperty("OptIn", switchState(createdNow), Observe);
    m_enabledProperty = registerProperty("Enabled", switchState(m_enabled), Observe);
    m_userAgentString = registerProperty("UserAgentString", stringState(userAgentString()), Force);
    // Always sent: the same body written twice is posted twice.
    m_post = registerProperty("Post", stringState(QString(), true), Observe | Force | NotifyInIdle);

    for (const ulvo::refptr<Property>& property : { m_appVersion, m_uuid, m_token, m_userAgentString }) {
        if (property)
            property->addFilter(m_readOnlyFilter.get());
    }

    m_network = new QNetworkAccessManager;
    connect(m_network, &QNetworkAccessManager::finished, this, &GoogleAnalyticsController::networkRequestFinished);
    settings.endGroup();
}

GoogleAnalyticsController::~GoogleAnalyticsController()
{
    m_network->disconnect(this);
    // Replies in flight belong to the manager, which lives in the main thread.
    if (m_network->thread() == QThread::currentThread())
        delete m_network;
    else
        m_network->deleteLater();
}

void GoogleAnalyticsController::stateChanged(Property* property)
{
    if (property == m_post.get())
        onPostChanged();
    else if (property == m_enabledProperty.get())
        onEnabledChanged();
}

void GoogleAnalyticsController::onPostChanged()
{
    const QString text = StringTranslator::stringFromState(m_post->state());
    if (!text.isEmpty())
        httpPost(text, true);
}

void GoogleAnalyticsController::onEnabledChanged()
{
    const bool enabled = TwoStateTranslator::getStateFromState(m_enabledProperty->state());
    if (enabled == m_enabled)
        return;
    m_enabled = enabled;
    QSettings settings;
    settings.setValue(QStringLiteral("Analytics/Enabled"), enabled);
}

bool GoogleAnalyticsController::isEnabled() const
{
    return m_enabled && !m_tokenText.isEmpty();
}

QUrl GoogleAnalyticsController::endpoint()
{
    const QSettings settings;
    QString server = settings.value(QStringLiteral("Analytics/Server"), QLatin1String(kDefaultServer)).toString();
    while (server.endsWith(QLatin1Char('/')))
        server.chop(1);
    return QUrl(server + QStringLiteral("/collect"));
}

void GoogleAnalyticsController::holdBack(const QString& data)
{
    if (m_heldBack.size() < kMaxHeldBackBodies)
        m_heldBack.append(data);
}

void GoogleAnalyticsController::httpPost(const QString& data, bool holdWhenBusy)
{
    if (!isEnabled()) {
        qCWarning(log_vantor_analytics) << "Analytics disabled" << data << "will not be send.";
        return;
    }
    if (holdWhenBusy && m_postsInFlight > kMaxPostsInFlight) {
        holdBack(data);
        return;
    }
    const QUrl target = endpoint();
    if (!SecureEndpoint::isAllowed(target)) {
        qCWarning(log_vantor_analytics).noquote()
            << "Analytics endpoint" << SecureEndpoint::forLog(target) << "is neither https nor on this machine";
        return;
    }
    QNetworkRequest request(target);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/x-www-form-urlencoded"));
    request.setHeader(QNetworkRequest::UserAgentHeader, userAgentString());
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    auto* origin = new QObject(this);
    origin->setProperty(kDataProperty, data);
    request.setOriginatingObject(origin);
    if (m_network->post(request, data.toUtf8()))
        qCInfo(log_vantor_analytics) << "Posting data:" << data;
    ++m_postsInFlight;
}

void GoogleAnalyticsController::networkRequestFinished(QNetworkReply* reply)
{
    QObject* origin = reply->request().originatingObject();
    const bool failed = reply->error() != QNetworkReply::NoError;
    if (failed) {
        const char* name = QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(reply->error());
        qCWarning(log_vantor_analytics) << "Network request finished with error:" << (name ? name : "error");
        if (origin)
            holdBack(origin->property(kDataProperty).toString());
    } else {
        qCInfo(log_vantor_analytics) << "Network request finished.";
    }
    --m_postsInFlight;
    if (origin)
        origin->deleteLater();
    reply->disconnect();
    reply->deleteLater();
    emit postFinished(!failed);
}

QString userAgentString()
{
    const QString version = QStringList { applicationProperty("VersionMajor"), applicationProperty("VersionMinor"),
        applicationProperty("VersionSub") }
                                .join(QLatin1Char('.'));
    const QString text
        = QStringLiteral("%1/%2/ (X11; Linux %3)").arg(QCoreApplication::applicationName(), version, machineName());
    qCInfo(log_vantor_analytics) << "userAgentString:" << text;
    return text;
}
