#include "librarian/listtype.h"

namespace librarian
{

std::string toString(EListType type)
{
    switch (type) {
    case Playlist:
        return "playlist";
    case HistoryList:
        return "history list";
    case PrepareList:
        return "prepare list";
    default:
        return "Unknown list type";
    }
}

} // namespace librarian
