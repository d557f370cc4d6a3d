#pragma once
// The pad decks' set files, by extension (with its dot): drum sets load into
// the drum deck, clip sets into the clip deck.

#include <QString>
#include <QStringList>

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
