#pragma once
// One list entry as track collections hold it: the track's universal id, the
// entry's number and the entry's row id.

namespace librarian
{

struct ListTrackListEntry {
    long long universalId = -1;
    int trackNumber = 0;
    long long entryId = -1;
};

} // namespace librarian
