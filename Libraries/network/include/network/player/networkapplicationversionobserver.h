#pragma once
// Watches the peers that appear on the network exchange and reports a player
// whose application version differs from this program's own, so that the
// interface can tell the user. Stateless: a peer that comes back is reported
// again.

#include "network/exchange/host.h"

#include "ulvo/refcounted.h"

#include <QObject>
#include <QString>

class NetworkApplicationVersionObserver : public QObject, public ulvo::refcounted
{
    Q_OBJECT

public:
    NetworkApplicationVersionObserver() = default;

signals:
    // Emitted for a higher or a lower version alike.
    void hostWithNewerApplicationVersionFound(QString name);

public slots:
    // On the main thread (connected to the exchange's hostAdded).
    void onNetworkHostAdded(ulvo::refptr<ulvoNetworkExchange::Host> host);
};
