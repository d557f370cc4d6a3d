#pragma once
// The library browser's tree of lists. So far what the library access needs
// of it: the first element of the paths in the merged tree of all devices.

class ListsModel
{
public:
    // Stands for the lists of every device shown as one tree ("®©Collection©®"
    // in UTF-8; usable during static initialisation).
    static constexpr const char kRootCrateTitleIdOfMergedCrates[] = "\xC2\xAE\xC2\xA9"
                                                                    "Collection"
                                                                    "\xC2\xA9\xC2\xAE";
};
