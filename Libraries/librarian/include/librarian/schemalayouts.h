#pragma once
// The layouts of library pairs of every schema version a program wrote, as
// literal SQL: what make_legacy_library writes, and what the check of a
// file from elsewhere holds an older file against.

#include "librarian/databaseversion.h"

#include <string>
#include <vector>

namespace librarian
{

// Every schema version a program has written, oldest first (1.0.0 to the
// program's own).
const std::vector<DatabaseVersion>& writtenSchemaVersions();

// The statements that make the two files of a pair of a version, in
// creation order. Triggers stand apart, after the tables and views: content
// is written before them, since a trigger of some layouts names a table or
// column the layout lacks (the list insert triggers of 1.8.0, 1.8.1 and
// 1.11.x).
struct SchemaLayout {
    std::vector<std::string> metaData;
    std::vector<std::string> metaDataTriggers;
    std::vector<std::string> performanceData;
};

// Empty for a version no program wrote.
SchemaLayout schemaLayoutOf(const DatabaseVersion& version);

} // namespace librarian
