#pragma once
// The track-collection roles by which the library browser names a track's
// values (the numbers its models and the library edits share).

namespace CollectionRoles
{

enum Roles : int {
    Song = 257,
    Artist = 258,
    Album = 259,
    Key = 261,
    Rating = 262,
    Comment = 263,
    TrackNumber = 266,
    Genre = 267,
    Year = 268,
    Label = 269,
    Composer = 270,
    Remixer = 271,
};

} // namespace CollectionRoles
