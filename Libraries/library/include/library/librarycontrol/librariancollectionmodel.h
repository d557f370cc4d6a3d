#pragma once
// The track collection model of the library browser: the texts its file-type
// column shows for deck sets (also stored as their tracks' file type).

namespace LibrarianCollectionModel
{

constexpr char kTrackTypeRoleClipSetAsString[] = "Clip Set";
constexpr char kTrackTypeRoleDrumSetAsString[] = "Drum Set";

} // namespace LibrarianCollectionModel
