#pragma once
// Observes one track collection on behalf of an owner that is no shared
// object: the collection keeps the forwarder by a shared reference, the
// forwarder passes the reports on to its owner's
// onTrackCollectionTracksInserted, onTrackCollectionInvalidated and
// onTrackCollectionComplete. The owner detaches it before it goes; a report
// that is being passed on then finishes first. Which collection is observed
// has a lock of its own, never held while a report is passed on: the owner
// may switch collections under its own lock, which its handlers of the
// reports take.

#include "librarian/facade/trackcollection.h"

#include <memory>
#include <mutex>

namespace librarian
{

template <typename Owner>
class TrackCollectionObserverForwarder : public TrackCollectionChangeObserverInterface,
                                         public std::enable_shared_from_this<TrackCollectionObserverForwarder<Owner>>
{
public:
    explicit TrackCollectionObserverForwarder(Owner* owner)
        : m_owner(owner)
    {
    }

    // Stops observing the collection held and observes `collection` (none
    // for null); a collection that is complete already is reported so at once.
    void attach(const std::shared_ptr<TrackCollection>& collection)
    {
        std::shared_ptr<TrackCollection> previous;
        {
            const std::lock_guard<std::mutex> lock(m_collectionMutex);
            previous = std::move(m_collection);
            m_collection = collection;
        }
        if (previous)
            previous->removeTrackCollectionObserver(this->shared_from_this());
        if (!collection)
            return;
        collection->addTrackCollectionObserver(this->shared_from_this());
        if (collection->isComplete())
            onTrackCollectionComplete(collection);
    }
    std::shared_ptr<TrackCollection> collection() const
    {
        const std::lock_guard<std::mutex> lock(m_collectionMutex);
        return m_collection;
    }
    // No report reaches the owner from now on.
    void detachOwner()
    {
        attach(nullptr);
        const std::lock_guard<std::recursive_mutex> lock(m_mutex);
        m_owner = nullptr;
    }

    void onTrackCollectionTracksInserted(std::shared_ptr<TrackCollection> collection, int first, int count) override
    {
        const std::lock_guard<std::recursive_mutex> lock(m_mutex);
        if (m_owner)
            m_owner->onTrackCollectionTracksInserted(collection, first, count);
    }
    void onTrackCollectionInvalidated(std::shared_ptr<TrackCollection> collection) override
    {
        const std::lock_guard<std::recursive_mutex> lock(m_mutex);
        if (m_owner)
            m_owner->onTrackCollectionInvalidated(collection);
    }
    void onTrackCollectionComplete(std::shared_ptr<TrackCollection> collection) override
    {
        const std::lock_guard<std::recursive_mutex> lock(m_mutex);
        if (m_owner)
            m_owner->onTrackCollectionComplete(collection);
    }

private:
    // Held while a report is passed on, and while the owner is let go.
    std::recursive_mutex m_mutex;
    Owner* m_owner;
    mutable std::mutex m_collectionMutex;
    std::shared_ptr<TrackCollection> m_collection;
};

} // namespace librarian
