#pragma once
// The pad decks' set files, by extension (with its dot): drum sets load into
// the drum deck, clip sets into the clip deck.

#include "libjobs/adding/paddecksutils.h"

#include <QLatin1String>
#include <QString>
#include <QStringView>
#include <QStringList>

#include <algorithm>

namespace PadSetFileTypes
{

// The set files' one list of extensions is the library's.
constexpr const char* kDrumSetExtensions[] = { PadDecksUtils::kJsonDrumDeckSet, PadDecksUtils::kDrumDeckSet };
constexpr const char* kClipSetExtensions[] = { PadDecksUtils::kJsonClipDeckSet, PadDecksUtils::kClipDeckSet };

inline QStringList drumSetExtensions()
{
    return { QLatin1String(kDrumSetExtensions[0]), QLatin1String(kDrumSetExtensions[1]) };
}
inline QStringList clipSetExtensions()
{
    return { QLatin1String(kClipSetExtensions[0]), QLatin1String(kClipSetExtensions[1]) };
}
// All four as a deck lists them: drum sets first.
inline QStringList fileExtensions()
{
    return drumSetExtensions() + clipSetExtensions();
}
// All four as the engine adds them to the client's list of loadable types:
// clip sets first.
inline QStringList clientListExtensions()
{
    return clipSetExtensions() + drumSetExtensions();
}
inline bool isSetExtension(const QString& extension)
{
    return fileExtensions().contains(extension, Qt::CaseSensitive);
}
// `types` with each of `extensions` it lacks appended once, in that order.
inline QStringList appendedOnce(QStringList types, const QStringList& extensions)
{
    for (const QString& extension : extensions) {
        if (!types.contains(extension, Qt::CaseSensitive))
            types << extension;
    }
    return types;
}
// `types` without any set extension (the audio types alone).
inline QStringList withoutSetExtensions(QStringList types)
{
    types.erase(std::remove_if(types.begin(), types.end(), isSetExtension), types.end());
    return types;
}

// Whether the suffix of the file's name (after the last dot of the name, not
// of the folders), with its dot, is exactly one of `extensions`; copies
// nothing (every load request asks).
inline bool hasDottedSuffix(const QString& path, const char* const (&extensions)[2])
{
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    const int dot = path.lastIndexOf(QLatin1Char('.'));
    if (dot < 0 || dot < slash)
        return false;
    const QStringView suffix = QStringView(path).mid(dot);
    return suffix == QLatin1String(extensions[0]) || suffix == QLatin1String(extensions[1]);
}

// Exact, case-sensitive matches of a listed extension.
inline bool isDrumSet(const QString& path)
{
    return hasDottedSuffix(path, kDrumSetExtensions);
}
inline bool isClipSet(const QString& path)
{
    return hasDottedSuffix(path, kClipSetExtensions);
}

} // namespace PadSetFileTypes
