#pragma once
// Tells the peers of the changes made to the libraries here: an observer of
// the librarian (tracks, list contents and the list tree) that sends one
// library broadcast for each change with the remote flag clear. A change
// that a peer reported (remote flag set) is never sent back.
//
// Called on the thread that made the change; it only reads the librarian
// and sends through the broadcast channel, which never waits for the
// network.

#include "library/librarycontrol/broadcastlistinfo.h"

#include "librarian/facade/listchangeobserverinterface.h"
#include "librarian/tracks/trackchangeobserverinterface.h"

#include "ulvo/refcounted.h"

#include <QJsonObject>
#include <QObject>
#include <QString>

#include <memory>

class BroadcastController;
class RemoteLibrarianObserver;

class RemoteLibrarianNotifier : public QObject,
                                public librarian::TrackChangeObserverInterface,
                                public librarian::ListStructureObserver,
                                public librarian::ListChangeObserverInterface
{
    Q_OBJECT

public:
    // `observer` is only kept alive as long as the notifier.
    RemoteLibrarianNotifier(std::shared_ptr<librarian::Librarian> librarian, ulvo::weakptr<BroadcastController> channel,
        std::shared_ptr<RemoteLibrarianObserver> observer);
    ~RemoteLibrarianNotifier() override;

    // Sends one list event for a valid identity.
    void sendListContentBroadcast(BroadcastListInfo::NotificationType type, const BroadcastListInfo& info);

    void notifyTrackChanged(long long universalId, bool flag) override;
    void notifyTrackChanged(const librarian::Track& track, bool flag) override;
    void notifyTrackUniversalIdChanged(long long oldId, long long newId) override;
    void notifyTracksRemoved(const std::vector<long long>& universalIds) override;
    void notifyTrackMovedToLibrarian(long long universalId, long long newUniversalId) override;

    void onListAdded(const librarian::List& list, bool flag) override;
    void onListRemoved(const librarian::List& list, bool flag) override;
    void onListTitleChanged(const librarian::List& list, bool flag) override;

    void notifyListTrackCountChanged(long long uniqueListId, bool flag) override;
    void notifyListTrackCountChanged(const std::vector<std::string>& listPath, librarian::EListType type, bool flag,
        const std::string& text) override;
    void notifyListTracksRearranged(long long uniqueListId, bool flag) override;
    void notifyListTracksAdded(
        long long uniqueListId, const std::vector<long long>& universalIds, int firstTrackNumber) override;
    void notifyListOrderChanged(long long uniqueListId) override;

    // The track event's body for a track: the library's metadata uuid and
    // the track's row id, or those of the track it references in another
    // library; empty when the track's library or its database is gone.
    static QJsonObject trackChangedBody(const librarian::Track& track);

private:
    void send(const QString& event, const QJsonObject& body) const;

    std::shared_ptr<librarian::Librarian> m_librarian;
    ulvo::weakptr<BroadcastController> m_channel;
    std::shared_ptr<RemoteLibrarianObserver> m_observer;
};
