#pragma once
// The pad decks' set files, by extension (with its dot): drum sets load into
// the drum deck, clip sets into the clip deck.

#include <QLatin1String>
#include <QString>
#include <QStringView>
#include <QStringList>

namespace PadSetFileTypes
{

constexpr const char* kDrumSetExtensions[] = { ".jdrumset", ".drumset" };
constexpr const char* kClipSetExtensions[] = { ".jclipset", ".clipset" };

inline QStringList drumSetExtensions()
{
    return { QLatin1String(kDrumSetExtensions[0]), QLatin1String(kDrumSetExtensions[1]) };
}
inline QStringList clipSetExtensions()
{
    return { QLatin1String(kClipSetExtensions[0]), QLatin1String(kClipSetExtensions[1]) };
}
// All four, drum sets first, as the client's list of loadable types names them.
inline QStringList fileExtensions()
{
    return drumSetExtensions() + clipSetExtensions();
}
// `types` with each set extension it lacks appended once, in that order.
inline QStringList withSetExtensions(QStringList types)
{
    for (const QString& extension : fileExtensions()) {
        if (!types.contains(extension, Qt::CaseSensitive))
            types << extension;
    }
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
