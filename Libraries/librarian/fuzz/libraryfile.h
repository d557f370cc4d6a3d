#pragma once
// What the library file targets share: turning the fuzzer's bytes into a
// library file (raw bytes, a real library with bytes changed, or a file
// built by an SQL script the way a hostile file is made), and the program's
// look at an opened file.

#include "librarian/databaseconnectioninterface.h"
#include "librarian/statementinterface.h"

#include "testsupport/fuzzinput.h"

#include <QByteArray>
#include <QString>

namespace libraryfuzz
{

// Writes the file `path` of a library's `schema` file from the input; false
// when there is nothing to open.
bool makeFile(testsupport::FuzzInput& input, librarian::EDatabaseSchemaType schema, const QString& path);

// Reads what opening does not: version, uuid, the integrity check, and the
// REGEXP function with a pattern and text from the input.
void look(librarian::DatabaseConnectionInterface& connection, testsupport::FuzzInput& input);

// Logs nothing (the log callback of the connections under test).
void ignoreLog(librarian::LoggingObject::Level, const std::string&, const std::string&);

} // namespace libraryfuzz
