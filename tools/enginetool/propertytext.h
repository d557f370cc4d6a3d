#pragma once
// A state property read and written as its text, as a user types it.

#include <QJsonObject>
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
// Switches a two-state property (an action, hold or trigger button) on or
// off by its state, whatever its texts. False (with a message) when there is
// no such property or it is no button.
bool pressProperty(StateMap* map, const std::string& path, bool on);
// The property's text; nullopt when there is none.
std::optional<QString> propertyText(StateMap* map, const std::string& path);
// A normalised write (0 to 1) through the property's controller side. False
// (with a message) when there is no such property or it takes no normalised value.
bool setPropertyNormalized(StateMap* map, const std::string& path, double value);
// A step of a delta action (a jog or mouse move) stamped `stampSeconds`.
// False (with a message) when there is no delta action at `path`.
bool writeDelta(StateMap* map, const std::string& path, double value, double stampSeconds);
// One motorised-platter message: degrees, the host time in ms, the ms it covers.
bool writePlatterMessage(StateMap* map, const std::string& path, double diff, double stampMs, double motorDiffMs);
// What a script's get reports of the property: "registered" (false, and
// nothing else, without a translator), "text", "value" (a number, a list's
// index or a bool), "editable" and a list's "entries".
QJsonObject propertyJson(StateMap* map, const std::string& path);

} // namespace enginetool
