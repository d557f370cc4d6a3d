#pragma once
// The key/value configuration file and its loading into the state tree.
//
// A line whose first character is "#" is a comment; otherwise the trimmed
// line's text before its first white space is the key (a state-tree path) and
// the trimmed rest is the value, stored as a string property at prefix + key.

#include <QString>
#include <QStringList>

class StateMap;

namespace ConfigurationFile
{

// The built-in configuration.
QString builtInFileName();
// The file the command line selects: the built-in one, or with "-s <name>" the
// file "<name>.txt" in the Configurations folder of the program's resources.
// A name that is not a plain file name (separators, leading dot) selects
// nothing: the result is empty.
QString selectFileName(const QStringList& arguments);

// Makes the property at `path` a string property holding `text`.
void setStringPropertyFromText(StateMap* map, const QString& path, const QString& text);

// Loads every entry of `fileName` into `map`; false only when the file cannot
// be opened (then no property is touched).
bool readStateMapTextFile(const QString& fileName, StateMap* map, const QString& prefix);

// Selects and loads the configuration; ends the program with "Configuration
// file could not be loaded" when that fails.
void parseConfigurationFileToStateMap(StateMap* map, const QStringList& arguments);

} // namespace ConfigurationFile
