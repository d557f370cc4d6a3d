#pragma once
// The file types the program plays ("/Client/SupportedFileTypes", as
// ".mp3"), which every import of another program's library takes its tracks
// by.

#include <QString>
#include <QStringList>

class StateMap;

namespace foreign
{

// The extensions with their dot; none without a map or the property.
QStringList supportedFileTypes(StateMap* map);

// Whether `path` is of one of `types` (any path where `types` is empty).
bool isOfSupportedType(const QStringList& types, const QString& path);

} // namespace foreign
