#pragma once
// The check of a library file from elsewhere against the schema the program
// makes: every table, index, view and trigger in the file must be one the
// file's schema version has, with the same SQL (spacing aside). A file that
// carries anything else would run SQL of its own under the program's
// statements, so it is refused before anything of it runs. A file at the
// program's version must also hold every table the program makes: without
// one, every read of its rows fails while the library looks open.

#include "librarian/databaseconnectioninterface.h"
#include "librarian/databaseversion.h"

#include <string>
#include <vector>

namespace librarian
{

class SchemaCheck
{
public:
    // One row of a file's sqlite_master.
    struct Object {
        std::string type;
        std::string name;
        std::string table;
        std::string sql;
        // The SQL without its spacing (withoutSpacing); worked out for the
        // program's own objects only, a file's SQL is shaped only when it
        // differs from theirs.
        std::string shape;
        // For a table: its columns with their types and defaults, foreign
        // keys and indexes as sets (a column added later stands after the
        // table's constraints, so its text differs from a new file's, and
        // without its type); empty for other objects.
        std::string structure;
    };

    // The objects of a file made by the program at `version` (the program's
    // own, or an older program's layout); empty for a version no program
    // wrote.
    static const std::vector<Object>& objectsOf(EDatabaseSchemaType schemaType, const DatabaseVersion& version);

    // What a file at the program's version may hold: the program's objects
    // and the tables of the version below it that the chain keeps (a
    // migrated file has InternalDatabase, a new one does not).
    static const std::vector<Object>& acceptedAtProgramVersion(EDatabaseSchemaType schemaType);

    // The file's objects, in sqlite_master order.
    [[nodiscard]] static EErrorCode readObjects(DatabaseConnectionInterface& connection, std::vector<Object>& out);

    // What is wrong with `found` against `expected` ("unexpected trigger b7",
    // "List is a view", "index x differs from the program's"); empty when
    // nothing is. Objects of the program that are missing are not a reason
    // here: a missing object runs nothing (a missing table is
    // findMissingTable's). Without `expected` (a file of an older
    // version, or of one no program wrote), only views and triggers are held
    // against `current` (the older version's layout, else the program's);
    // the other objects that run SQL of the file's own are found by
    // findOwnExpressions.
    static std::string findDifference(
        const std::vector<Object>& found, const std::vector<Object>& expected, const std::vector<Object>& current);

    // The first table of `expected` that `found` lacks ("table Track is
    // missing"); empty when it has them all.
    static std::string findMissingTable(const std::vector<Object>& found, const std::vector<Object>& expected);

    // What of `found` runs SQL of the file's own when rows are written
    // (an index on an expression or with a condition, a generated column)
    // and is not the same in `current`: "index x is on an expression",
    // "table Track has a generated column g"; empty when nothing is. A
    // migration writes every row, so a file of an older version is held
    // to this before it starts.
    [[nodiscard]] static EErrorCode findOwnExpressions(DatabaseConnectionInterface& connection,
        const std::vector<Object>& found, const std::vector<Object>& current, std::string& difference);

    // `sql` without the spacing that carries no meaning: runs of white space
    // become one space between two word characters and go elsewhere; quoted
    // texts and names stay as written.
    static std::string withoutSpacing(const std::string& sql);
};

} // namespace librarian
