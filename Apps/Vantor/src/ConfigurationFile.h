#pragma once
// The key/value configuration file and its loading into the state tree.
//
// A line whose first character is "#" is a comment; otherwise the trimmed
// line's text before its first white space is the key (a state-tree path) and
// the trimmed rest is the value, stored as a string property at prefix + key.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QtGlobal>

class Property;
class StateMap;
class VantorStateMap;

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

// Largest configuration file read, longest line, most entries taken from one
// file: far above any real configuration, low enough that a broken or hostile
// file costs a warning and little memory.
constexpr qint64 kMaxFileSize = 16 * 1024 * 1024;
constexpr int kMaxLineLength = 64 * 1024;
constexpr int kMaxEntries = 100000;

// Loads the entries of `fileName` into `map`: lines longer than kMaxLineLength
// bytes are skipped, entries past kMaxEntries ignored, each with one warning
// naming the file. False when the file cannot be read (missing, not a regular
// file, larger than kMaxFileSize); then no property is touched. When
// `valuePattern` is not empty, the keys whose whole value it matches are
// collected, in file order, and stored as a string list in `keyList` (when given).
bool readStateMapTextFile(const QString& fileName, StateMap* map, const QString& prefix, Property* keyList = nullptr,
    const QString& valuePattern = QString());
// The same for the text of a file already read; `fileName` names it in warnings.
void readStateMapText(QByteArray bytes, const QString& fileName, StateMap* map, const QString& prefix,
    Property* keyList = nullptr, const QString& valuePattern = QString());

// Selects and loads the configuration; ends the program with "Configuration
// file could not be loaded" when that fails. Afterwards every property under
// "/Configuration/" and "/CrashHandling/" is read-only (the map's read-only
// filter).
void parseConfigurationFileToStateMap(VantorStateMap* map, const QStringList& arguments);

} // namespace ConfigurationFile
