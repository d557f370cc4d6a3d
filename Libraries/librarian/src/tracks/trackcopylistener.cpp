#include "trackcopylistener.h"

#include "librarian/tracks/track.h"

#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <utility>

namespace librarian
{

TrackCopyListener::TrackCopyListener(std::weak_ptr<Track> copy)
    : _copy(std::move(copy))
    , _owner(std::make_unique<QObject>())
{
}

TrackCopyListener::~TrackCopyListener() = default;

void TrackCopyListener::moveToThread(QThread* owner)
{
    const std::lock_guard<std::mutex> lock(_mutex);
    if (_owner && owner)
        _owner->moveToThread(owner);
}

void TrackCopyListener::detach()
{
    std::unique_ptr<QObject> owner;
    {
        const std::lock_guard<std::mutex> lock(_mutex);
        owner = std::move(_owner);
    }
    // The target may be running a queued notification on its thread right
    // now: a copy that goes elsewhere leaves it to that thread to delete
    // (what is queued before finds the copy gone and does nothing).
    if (owner && owner->thread() != QThread::currentThread())
        owner.release()->deleteLater();
}

void TrackCopyListener::deliver(std::function<void(Track&)> change)
{
    {
        std::unique_lock<std::mutex> lock(_mutex);
        if (!_owner)
            return;
        if (_owner->thread() != QThread::currentThread()) {
            // Queued while the mutex keeps the target from going; the event
            // is dropped with it when the copy goes first.
            QMetaObject::invokeMethod(
                _owner.get(),
                [copy = _copy, change = std::move(change)] {
                    if (const std::shared_ptr<Track> track = copy.lock())
                        change(*track);
                },
                Qt::QueuedConnection);
            return;
        }
    }
    // On the owner's thread, which alone would take the target away.
    if (const std::shared_ptr<Track> track = _copy.lock())
        change(*track);
}

void TrackCopyListener::notifyTrackChanged(long long universalId, bool flag)
{
    deliver([universalId, flag](Track& copy) { copy.notifyTrackChanged(universalId, flag); });
}

void TrackCopyListener::notifyTrackChanged(const Track& track, bool flag)
{
    notifyTrackSaved(std::make_shared<const Track>(track), flag);
}

void TrackCopyListener::notifyTrackSaved(const std::shared_ptr<const Track>& snapshot, bool flag)
{
    deliver([snapshot, flag](Track& copy) { copy.notifyTrackChanged(*snapshot, flag); });
}

void TrackCopyListener::notifyTrackUniversalIdChanged(long long oldId, long long newId)
{
    deliver([oldId, newId](Track& copy) { copy.notifyTrackUniversalIdChanged(oldId, newId); });
}

void TrackCopyListener::notifyTracksRemoved(const std::vector<long long>& universalIds)
{
    deliver([universalIds](Track& copy) { copy.notifyTracksRemoved(universalIds); });
}

} // namespace librarian
