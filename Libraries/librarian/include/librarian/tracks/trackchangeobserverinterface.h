#pragma once
// What the library reports about tracks to whoever registered at the
// Librarian (held weakly there), on the thread of the change. Every
// notification does nothing unless overridden.

#include <memory>
#include <vector>

namespace librarian
{

class Track;

class TrackChangeObserverInterface
{
public:
    virtual ~TrackChangeObserverInterface() = default;
    virtual void notifyTrackChanged(long long universalId, bool flag)
    {
        (void)universalId;
        (void)flag;
    }
    virtual void notifyTrackChanged(const Track& track, bool flag)
    {
        (void)track;
        (void)flag;
    }
    // A saved track, as the saver's copy that nobody changes any more: an
    // observer may keep it to use on another thread. Passed on to
    // notifyTrackChanged unless overridden.
    virtual void notifyTrackSaved(const std::shared_ptr<const Track>& snapshot, bool flag)
    {
        notifyTrackChanged(*snapshot, flag);
    }
    // The file-availability mark of these tracks became `available`; their
    // other columns are as they were. Passed on to notifyTrackChanged for
    // each id unless overridden.
    virtual void notifyTracksAvailabilityChanged(const std::vector<long long>& universalIds, bool available)
    {
        (void)available;
        for (const long long universalId : universalIds)
            notifyTrackChanged(universalId, false);
    }
    virtual void notifyTrackUniversalIdChanged(long long oldId, long long newId)
    {
        (void)oldId;
        (void)newId;
    }
    virtual void notifyTracksRemoved(const std::vector<long long>& universalIds) { (void)universalIds; }
    // Another process (a tool beside the window) added these tracks to a
    // library this one has open: lists and collections may now hold more.
    virtual void notifyTracksAddedElsewhere(const std::vector<long long>& universalIds) { (void)universalIds; }
    virtual void notifyTrackMovedToLibrarian(long long universalId, long long newUniversalId)
    {
        (void)universalId;
        (void)newUniversalId;
    }
    virtual void notifyPerformanceDataChanged(long long universalId, bool fromElsewhere)
    {
        (void)universalId;
        (void)fromElsewhere;
    }
};

} // namespace librarian
