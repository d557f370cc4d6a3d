#pragma once
// The track's text attributes as the index layer keeps them: each one's
// master, sort, unique sort and browse tables, its record field, and
// whether leading spaces leave it.

#include "legacy/qbeappli.h"

#include <string>

namespace qbetext
{

struct TextAttribute {
    int master;
    int sort;
    int unique;
    int browse;
    int field;
    bool strip;
};

inline constexpr TextAttribute kGenre { 2, 44, 57, 23, 0, true };
inline constexpr TextAttribute kArtist { 3, 42, 55, 24, 1, true };
inline constexpr TextAttribute kAlbum { 4, 43, 56, 25, 2, true };
inline constexpr TextAttribute kPath { 5, 47, 60, 20, 3, false };
inline constexpr TextAttribute kComment { 6, 45, 58, 21, 4, true };
inline constexpr TextAttribute kMusicKey { 7, 46, 59, 22, 5, true };
inline constexpr TextAttribute kLabel { 8, 48, 61, 33, 13, true };
inline constexpr TextAttribute kFileName { 9, 49, 62, 34, 14, false };
inline constexpr const TextAttribute* kTextAttributes[]
    = { &kGenre, &kArtist, &kAlbum, &kPath, &kComment, &kMusicKey, &kLabel, &kFileName };

inline const TextAttribute* attributeOfMaster(int master)
{
    for (const TextAttribute* a : kTextAttributes)
        if (a->master == master)
            return a;
    return nullptr;
}

inline const TextAttribute* attributeOfBrowse(int browse)
{
    for (const TextAttribute* a : kTextAttributes)
        if (a->browse == browse)
            return a;
    return nullptr;
}

// An index's name by its selector.
inline std::string name(int selector)
{
    return QbeAppli::getIndexName(selector);
}

} // namespace qbetext
