#include "network/player/networkapplicationversionobserver.h"

#include "state/files/configuration.h"
#include "ulvo/formatting.h"

#include <QCoreApplication>
#include <QLatin1String>
#include <QVariant>

void NetworkApplicationVersionObserver::onNetworkHostAdded(ulvo::refptr<ulvoNetworkExchange::Host> host)
{
    if (!host)
        return;
    // Only the players whose software the user can update.
    const QString appId = host->getAppId();
    if (appId != QLatin1String(Configuration::kApplicationNameKP21)
        && appId != QLatin1String(Configuration::kApplicationNameKP22))
        return;
    const QString localVersion = qApp ? qApp->property("Version").toString() : QString();
    if (ulvoUtils::compare::compareVersions(host->getAppVersion(), localVersion) != 0)
        emit hostWithNewerApplicationVersionFound(host->getName());
}
