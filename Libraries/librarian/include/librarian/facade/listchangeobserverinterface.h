#pragma once
// Observers of lists: their contents (track counts, entries added or
// rearranged, order among their siblings) and the list tree (lists added,
// removed and retitled).

#include "librarian/listtype.h"

#include <string>
#include <vector>

namespace librarian
{

class List;

class ListChangeObserverInterface
{
public:
    virtual ~ListChangeObserverInterface() = default;

    virtual void notifyListTrackCountChanged(long long uniqueListId, bool flag) = 0;
    // The crate form: a crate is named by its path, over every library.
    virtual void notifyListTrackCountChanged(
        const std::vector<std::string>& listPath, EListType type, bool flag, const std::string& text)
        = 0;
    virtual void notifyListTracksRearranged(long long uniqueListId, bool flag) = 0;
    virtual void notifyListTracksAdded(
        long long uniqueListId, const std::vector<long long>& universalIds, int firstTrackNumber)
        = 0;
    virtual void notifyListOrderChanged(long long uniqueListId) = 0;
};

class ListStructureObserver
{
public:
    virtual ~ListStructureObserver() = default;

    virtual void onListAdded(const List& list, bool flag) = 0;
    virtual void onListRemoved(const List& list, bool flag) = 0;
    virtual void onListTitleChanged(const List& list, bool flag) = 0;
};

} // namespace librarian
