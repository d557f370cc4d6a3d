#pragma once
// The parsed form of a mapping document as JSON, for the command line and
// the tests: every field of the model under its own name.

#include "assignments/serializer.h"

#include <QJsonObject>

namespace ulvoAssignments
{
namespace Serializer
{

// {"name","imports","properties","functions","behaviors","children"}
QJsonObject toJson(const Component& component);
// {"name","type","value","valueType","isDeclaration","isReadonly"}, with
// "items" for an array and "component" for an object value.
QJsonObject toJson(const Property& property);

} // namespace Serializer
} // namespace ulvoAssignments
