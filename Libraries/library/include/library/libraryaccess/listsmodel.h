#pragma once
// The library browser's tree of lists. So far what the library access and the
// list jobs need of it: the first element of the paths in the merged tree of
// all devices, and the sub-type a list type is shown as.

#include "librarian/listtype.h"

class ListsModel
{
public:
    // Stands for the lists of every device shown as one tree ("®©Collection©®"
    // in UTF-8; usable during static initialisation).
    static constexpr const char kRootCrateTitleIdOfMergedCrates[] = "\xC2\xAE\xC2\xA9"
                                                                    "Collection"
                                                                    "\xC2\xA9\xC2\xAE";

    // How the tree shows a list type: playlist 0, history list 1, prepare
    // list 2, crate 3; any other type is shown as a crate.
    static constexpr int convertToSubType(librarian::EListType type)
    {
        switch (type) {
        case librarian::Playlist:
            return 0;
        case librarian::HistoryList:
            return 1;
        case librarian::PrepareList:
            return 2;
        default:
            return 3;
        }
    }
};
