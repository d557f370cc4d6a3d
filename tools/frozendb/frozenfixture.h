#pragma once
// Library pairs that hold the tables of older schema versions as the frozen
// records make them, and the crate edits of schema 1.8.1 by path text.

#include "librarian/database.h"
#include "librarian/errorcode.h"

#include <memory>
#include <string>
#include <vector>

namespace librarian
{
class DatabaseConnectionInterface;
class RecordContext;
} // namespace librarian

namespace frozendb
{

using Titles = std::vector<std::string>;

// The versions whose tables the frozen records make: 1.3.0 and 1.4.0 (the
// copied tracks), 1.7.1 (the per-kind lists), 1.8.1 (the crates), 1.9.1 and
// 1.10.0 (the one list table, without its views and triggers), each with
// the copied tracks of 1.4.0 from 1.7.1 on.
bool isKnownVersion(const std::string& version);

// The record classes `createTable` knows.
std::vector<std::string> tableClasses();

// Creates the table of a record class (with its indexes) unless a table or
// view of its name exists: Ok, TableAlreadyExists, or InvalidValue for an
// unknown class.
librarian::EErrorCode createTable(librarian::DatabaseConnectionInterface& connection, const std::string& recordClass);

// Replaces the current tables and views of the version's tables with the
// frozen ones (empty).
librarian::EErrorCode makeFrozenTables(librarian::DatabaseConnectionInterface& connection, const std::string& version);

// The library pair in the folder (created when `create`); null when it
// cannot be opened.
std::shared_ptr<librarian::Database> openLibrary(
    const std::string& folder, bool create, const std::shared_ptr<librarian::RecordContext>& context = nullptr);

// A new pair in the folder with `tracks` generated tracks and the frozen
// tables of the version.
librarian::EErrorCode makeFixture(const std::string& folder, const std::string& version, int tracks, unsigned seed = 1);

// The titles of a path text ("House;Deep;"); the empty text gives none.
Titles titlesOf(const std::string& pathText);

// Makes the missing crates of the path (with their parent and hierarchy
// rows); `id` is the last one's.
librarian::EErrorCode addCratePath(
    librarian::DatabaseConnectionInterface& connection, const Titles& titles, long long& id);

// The titles from the crate of the path up to its root, through the parent rows.
librarian::EErrorCode walkToRoot(
    librarian::DatabaseConnectionInterface& connection, const Titles& titles, Titles& walk);

} // namespace frozendb
