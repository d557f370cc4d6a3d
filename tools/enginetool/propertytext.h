#pragma once
// A state property read and written as its text, as a user types it.

#include <QString>

#include <optional>
#include <string>

class StateMap;

namespace enginetool
{

// Two-state properties take one of their two texts, lists one of their
// entries, numbers and texts any text they accept. False (with a message on
// standard error) when there is no such property or value.
bool setPropertyText(StateMap* map, const std::string& path, const QString& text);
// The property's text; nullopt when there is none.
std::optional<QString> propertyText(StateMap* map, const std::string& path);

} // namespace enginetool
