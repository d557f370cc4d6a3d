#pragma once
// The pad decks' set files, by extension (with its dot): drum sets load into
// the drum deck, clip sets into the clip deck.

#include <QString>
#include <QStringList>

#include <algorithm>

namespace PadSetFileTypes
{

inline QStringList drumSetExtensions()
{
    return { QStringLiteral(".jdrumset"), QStringLiteral(".drumset") };
}
inline QStringList clipSetExtensions()
{
    return { QStringLiteral(".jclipset"), QStringLiteral(".clipset") };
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

// The suffix of a file's name (after the last dot of the name, not of the
// folders), with its dot; empty when the name has no dot.
inline QString dottedSuffixOf(const QString& path)
{
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    const int dot = path.lastIndexOf(QLatin1Char('.'));
    if (dot < 0 || dot < slash)
        return QString();
    return path.mid(dot);
}

// Exact, case-sensitive matches of a listed extension.
inline bool isDrumSet(const QString& path)
{
    const QString suffix = dottedSuffixOf(path);
    return !suffix.isEmpty() && drumSetExtensions().contains(suffix, Qt::CaseSensitive);
}
inline bool isClipSet(const QString& path)
{
    const QString suffix = dottedSuffixOf(path);
    return !suffix.isEmpty() && clipSetExtensions().contains(suffix, Qt::CaseSensitive);
}

} // namespace PadSetFileTypes
