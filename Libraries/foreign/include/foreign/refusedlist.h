#pragma once
// A list an import passes over because the library's list rules refuse it
// where the other program has it: only playlist folders hold lists and a
// folder takes no tracks, so of a folder and a plain playlist of one name
// beside each other the first one made holds the place: a list inside the
// folder (after the playlist) or the playlist's tracks (after the folder)
// have none. That one is passed over with the reason and counted; every
// other list is built. Plain playlists are made with
// `Librarian::createListForTracks`, which checks the list itself too.

#include "librarian/errorcode.h"

#include <QString>

namespace foreign
{

// Why the list rules refuse a list (`code` from making it), empty where
// `code` is no such refusal.
inline QString refusedListReason(librarian::EErrorCode code)
{
    if (code == librarian::ListParentNotAFolder)
        return QStringLiteral("a playlist of its folder's name holds no lists");
    if (code == librarian::ListIsAFolder)
        return QStringLiteral("a folder of its name takes no tracks");
    return {};
}

// The warning for such a list: `what` names the list's kind ("iTunes
// playlist"), `name` its name (cut to a readable length).
inline QString passingOverRefusedList(const QString& what, const QString& name, const QString& reason)
{
    return QStringLiteral("Passing over the %1 \"%2\": %3").arg(what, name.left(256), reason);
}

} // namespace foreign
