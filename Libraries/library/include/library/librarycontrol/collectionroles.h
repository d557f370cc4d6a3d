#pragma once
// The track-collection roles by which the library browser names a track's
// values (the numbers its models and the library edits share).

namespace CollectionRoles
{

enum Roles : int {
    Song = 257,
    Artist = 258,
    Key = 261,
    Rating = 262,
    Genre = 267,
};

} // namespace CollectionRoles
