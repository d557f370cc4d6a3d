#pragma once
// The name a track's file has, read from its stored path without building
// the absolute path: a cheap test of whether a path can be the track's.

#include <string_view>

namespace librarian
{

class Track;

// The last element of the track's absolute file path: that path is the name
// itself or ends in '/' and the name (building it joins the stored path to
// its library's folder and normalises it, which keeps a last element that
// is a name). Empty when it is not known so: an external track's file is
// its referenced track's, and a stored path may end in '/', "." or "..".
// A view into the track, valid while the track is unchanged.
std::string_view fileNameOfAbsoluteFilePath(const Track& track);

// Whether `path` ends in the element `name` (is it, or ends in '/' and it).
bool endsInElement(std::string_view path, std::string_view name);

} // namespace librarian
