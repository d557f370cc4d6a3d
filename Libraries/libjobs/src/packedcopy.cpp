#include "libjobs/packedcopy.h"

#include "librarian/errorcode.h"
#include "librarian/tracks/track.h"

namespace PackedCopy
{

bool isPackedCopy(const librarian::Track& track)
{
    bool copied = false;
    return track.wasTrackFileCopied(copied) == librarian::Ok && copied;
}

void markMetaDataChanged(librarian::Track& track)
{
    if (track._hasMetaDataOfPackedTrackChanged.getValue() && !track._hasMetaDataOfPackedTrackChanged.isNull())
        return;
    if (isPackedCopy(track))
        track._hasMetaDataOfPackedTrackChanged.setValue(true);
}

} // namespace PackedCopy
