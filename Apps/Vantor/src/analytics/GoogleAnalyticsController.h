#pragma once
// Anonymous usage statistics. The state node "Analytics" (under the client's
// node: "/Client/Analytics/") publishes this installation's identity (client
// id, tracking token, version, user agent) and the user's consent, keeps
// consent and client id in the settings store (group "Analytics"), and posts
// every text written to "Post" as a form body to the collection endpoint
// "<Analytics/Server>/collect" (https, or http to this machine). The
// interface's Analytics component decides what to report.
//
// Nothing is sent without the user's consent ("Enabled") and a token.
// AppVersion, Uuid, Token and UserAgentString refuse every change from
// outside. Main thread only (Post notifies in idle).

#include "state/statenode.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

class QNetworkAccessManager;
class QNetworkReply;
class SimpleFilter;

class GoogleAnalyticsController : public QObject, public StateNode
{
    Q_OBJECT
public:
    // More posts in flight than this hold new bodies back.
    static constexpr int kMaxPostsInFlight = 20;
    // Held-back bodies (while busy, or after a failed post) are capped.
    static constexpr int kMaxHeldBackBodies = 100;
    static constexpr const char* kDefaultServer = "https://analytics.invalid";

    GoogleAnalyticsController(ulvo::INode* parent, StateMap* stateMap);
    ~GoogleAnalyticsController() override;

    void stateChanged(Property* property) override;
    void onPostChanged();
    void onEnabledChanged();
    // Posts one form body; with `holdWhenBusy`, holds it back while too many
    // posts are in flight.
    void httpPost(const QString& data, bool holdWhenBusy);

    // Consent given and a token present.
    bool isEnabled() const;
    int postsInFlight() const { return m_postsInFlight; }
    QStringList heldBackBodies() const { return m_heldBack; }
    // "<Analytics/Server>/collect".
    static QUrl endpoint();

signals:
    // One post ended (successfully or not).
    void postFinished(bool succeeded);

private slots:
    void networkRequestFinished(QNetworkReply* reply);

private:
    void holdBack(const QString& data);

    ulvo::refptr<Property> m_appVersion;
    ulvo::refptr<Property> m_uuid;
    ulvo::refptr<Property> m_token;
    ulvo::refptr<Property> m_optIn;
    ulvo::refptr<Property> m_enabledProperty;
    ulvo::refptr<Property> m_userAgentString;
    ulvo::refptr<Property> m_post;
    const ulvo::refptr<SimpleFilter> m_readOnlyFilter;
    QString m_tokenText;
    bool m_enabled = false;
    int m_postsInFlight = 0;
    QStringList m_heldBack;
    QNetworkAccessManager* m_network = nullptr;
};

// "<application name>/<major>.<minor>.<sub>/ (X11; Linux <machine>)".
QString userAgentString();
