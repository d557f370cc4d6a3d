#pragma once
// The kinds of user lists.

#include <ostream>
#include <string>

namespace librarian
{

enum EListType : int { Playlist = 1, HistoryList = 2, PrepareList = 3, Crate = 4 };

// "playlist", "history list", "prepare list"; "Unknown list type" otherwise.
std::string toString(EListType type);

// Writes the list type as its decimal number.
inline std::ostream& operator<<(std::ostream& stream, EListType type)
{
    return stream << static_cast<int>(type);
}

} // namespace librarian
