#include "SecureEndpoint.h"

#include <QHostAddress>

namespace SecureEndpoint
{

bool isAllowed(const QUrl& url)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return true;
    if (scheme != QLatin1String("http"))
        return false;
    const QString host = url.host().toLower();
    return host == QLatin1String("localhost") || QHostAddress(host).isLoopback();
}

QString forLog(const QUrl& url)
{
    QString text = url.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment);
    // An address Qt could not parse keeps its text: cut it at the query still.
    const int query = text.indexOf(QLatin1Char('?'));
    if (query >= 0)
        text.truncate(query);
    return text;
}

QString forLog(const QString& url)
{
    return forLog(QUrl(url));
}

} // namespace SecureEndpoint
