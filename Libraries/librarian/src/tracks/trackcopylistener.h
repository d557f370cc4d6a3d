#pragma once
// What a registered copy of a track registers at its library in its stead
// (Track::createCopyAndRegisterAsListener): the library's notifications reach
// the copy on its owner's thread only. Told on that thread, the listener
// applies a notification at once; told on another one (a save on a pool
// thread), it queues the notification to the owner's thread, a saved track
// as the saver's snapshot, and reads or writes nothing of the copy there.
//
// The copy holds the listener and detaches it when it goes (on any thread);
// the library holds it weakly and may be the last to let it go, on any
// thread.

#include "librarian/tracks/trackchangeobserverinterface.h"

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class QObject;
class QThread;

namespace librarian
{

class Track;

class TrackCopyListener final : public TrackChangeObserverInterface
{
public:
    // Owned by the calling thread.
    explicit TrackCopyListener(std::weak_ptr<Track> copy);
    ~TrackCopyListener() override;
    TrackCopyListener(const TrackCopyListener&) = delete;
    TrackCopyListener& operator=(const TrackCopyListener&) = delete;

    // Hands the copy to another thread (called on the current owner's);
    // notifications already queued move along.
    void moveToThread(QThread* owner);
    // The copy goes away: nothing reaches it any more, and what is queued
    // is dropped. Called on another thread than the owner's, the target is
    // deleted later on the owner's.
    void detach();

    void notifyTrackChanged(long long universalId, bool flag) override;
    void notifyTrackChanged(const Track& track, bool flag) override;
    void notifyTrackSaved(const std::shared_ptr<const Track>& snapshot, bool flag) override;
    void notifyTrackUniversalIdChanged(long long oldId, long long newId) override;
    void notifyTracksRemoved(const std::vector<long long>& universalIds) override;

private:
    // Runs `change` on the copy on its owner's thread: now when called
    // there, else queued to that thread's event loop.
    void deliver(std::function<void(Track&)> change);

    const std::weak_ptr<Track> _copy;
    std::mutex _mutex;
    // Lives on the owner's thread: the target of the queued notifications
    // (null once detached).
    std::unique_ptr<QObject> _owner;
};

} // namespace librarian
