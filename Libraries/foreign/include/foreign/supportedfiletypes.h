#pragma once
// The file types the program plays (as ".mp3"), which every import of
// another program's library takes its tracks by: the program hands them to
// the imports it makes.

#include <QString>
#include <QStringList>

namespace foreign
{

// Whether `path` is of one of `types` (any path where `types` is empty).
bool isOfSupportedType(const QStringList& types, const QString& path);

} // namespace foreign
