#pragma once
// Small text utilities the interface's QML calls through the script root.

#include <QFont>
#include <QString>
#include <QStringList>

namespace scriptroot
{

// `text` shortened step by step (Utils::abbreviateMore) until its tight
// width in `font` fits `availableSpace` or no step is left.
QString abbreviate(const QString& text, int availableSpace, const QFont& font);
// `number` in fixed notation with `decimals` decimals (6 when negative).
QString roundNumber(double number, int decimals);
// Whether `list` holds `value` exactly; never for an empty value.
bool contains(const QStringList& list, const QString& value);
// The entries of `list`, in order, that end in none of `fileTypes` (any letter case).
QStringList removeFileTypesFromList(const QStringList& fileTypes, const QStringList& list);

} // namespace scriptroot
