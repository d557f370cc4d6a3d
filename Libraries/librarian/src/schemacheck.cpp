#include "librarian/schemacheck.h"

#include "librarian/databaseconnectionsqlite.h"
#include "librarian/information.h"
#include "librarian/lists/list.h"
#include "librarian/perfdata/performancedata.h"
#include "librarian/schemalayouts.h"
#include "librarian/statementinterface.h"
#include "librarian/tracks/track.h"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <memory>
#include <mutex>
#include <tuple>
#include <utility>

namespace librarian
{

namespace
{

// A table's structure in one text: its columns (with their declared type
// and default: a default is an expression SQLite runs on every insert that
// leaves the column out), foreign keys and indexes, each sorted as a set.
// Fields are split by unit separators, rows by record separators, which no
// name of ours holds; an absent default is a group separator. Indexes made
// by CREATE INDEX are objects of their own and checked as such.
const char* const kStructureQuery
    = "SELECT IFNULL((SELECT group_concat(r, char(30)) FROM (SELECT name || char(31) || type || char(31) || "
      "IFNULL(dflt_value, char(29)) || char(31) || \"notnull\" || char(31) || pk || char(31) || hidden AS r "
      "FROM pragma_table_xinfo(?1) ORDER BY r)), '') || char(28) || IFNULL((SELECT group_concat(r, char(30)) FROM "
      "(SELECT seq || char(31) || \"table\" || char(31) || \"from\" || char(31) || IFNULL(\"to\", char(29)) || "
      "char(31) || on_update || char(31) || on_delete || char(31) || \"match\" AS r FROM "
      "pragma_foreign_key_list(?1) ORDER BY r)), '') || char(28) || IFNULL((SELECT group_concat(r, char(30)) FROM "
      "(SELECT name || char(31) || \"unique\" || char(31) || origin || char(31) || partial AS r FROM "
      "pragma_index_list(?1) WHERE origin != 'c' ORDER BY r)), '')";

// A column a step of the chain adds to a file: without a type and with the
// default the alteration helper writes, where a new file declares it as its
// record does. Either form is the program's.
struct ChainColumn {
    const std::string& table;
    const std::string& column;
    const char* type;
    const char* defaultValue;
};

const std::vector<ChainColumn>& chainColumns()
{
    static const std::vector<ChainColumn> columns = {
        { Information::kTableName, Information::kColumnNameCurrentPlayedIndicator, "", "[0]" },
        { Information::kTableName, Information::kColumnNameLastRecordBoxLibraryImportReadCounter, "", "[0]" },
        { PerformanceData::kTableName, PerformanceData::kColumnNameHasSeratoValues, "", "[0]" },
        { PerformanceData::kTableName, PerformanceData::kColumnNameHasRekordboxValues, "", "[0]" },
        { PerformanceData::kTableName, PerformanceData::kColumnNameHasTraktorValues, "", "[0]" },
        { Track::kTableName, Track::kColumnNamePdbImportKey, "", "[0]" },
        { List::kTableName, List::kColumnNamePath, "", "[]" },
        { List::kTableName, List::kColumnNameIsFolder, "", "[0]" },
        { List::kTableName, List::kColumnNameTrackCount, "", "[0]" },
        { List::kTableName, List::kColumnNameOrdering, "", "[0]" },
    };
    return columns;
}

std::vector<std::string> split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    std::size_t from = 0;
    for (std::size_t at = text.find(separator); at != std::string::npos; at = text.find(separator, from)) {
        parts.push_back(text.substr(from, at - from));
        from = at + 1;
    }
    parts.push_back(text.substr(from));
    return parts;
}

// Whether a table of a file has the structure of ours: the same, or the
// same but for columns in the form the chain adds them.
bool sameStructure(const std::string& table, const std::string& found, const std::string& ours)
{
    if (found == ours)
        return true;
    const std::vector<std::string> theirs = split(found, '\x1c');
    const std::vector<std::string> mine = split(ours, '\x1c');
    if (theirs.size() != 3 || mine.size() != 3 || theirs[1] != mine[1] || theirs[2] != mine[2])
        return false;
    const std::vector<std::string> theirColumns = split(theirs[0], '\x1e');
    const std::vector<std::string> myColumns = split(mine[0], '\x1e');
    if (theirColumns.size() != myColumns.size())
        return false;
    std::map<std::string, std::vector<std::string>> byName;
    for (const std::string& row : myColumns) {
        std::vector<std::string> fields = split(row, '\x1f');
        const std::string name = fields.front();
        byName.emplace(name, std::move(fields));
    }
    enum { Name, Type, Default, NotNull, Key, Hidden, Fields };
    for (const std::string& row : theirColumns) {
        const std::vector<std::string> fields = split(row, '\x1f');
        const auto it = byName.find(fields.front());
        if (it == byName.end() || fields.size() != Fields || it->second.size() != Fields)
            return false;
        if (fields == it->second)
            continue;
        const std::vector<std::string>& mineOf = it->second;
        if (fields[NotNull] != mineOf[NotNull] || fields[Key] != mineOf[Key] || fields[Hidden] != mineOf[Hidden])
            return false;
        const bool chainForm = std::any_of(chainColumns().begin(), chainColumns().end(), [&](const ChainColumn& c) {
            return c.table == table && c.column == fields[Name] && fields[Type] == c.type
                && fields[Default] == c.defaultValue;
        });
        if (!chainForm)
            return false;
    }
    return true;
}

// What a new file of the schema type holds: made in memory once, as the
// program makes every file.
std::vector<SchemaCheck::Object> madeByTheProgram(EDatabaseSchemaType schemaType)
{
    std::vector<SchemaCheck::Object> objects;
    try {
        const auto scratch = DatabaseConnectionSqlite::create(
            LoggingObject::LogCallback(), schemaType, DatabaseConnectionSqlite::kMemoryDatabaseName, nullptr, false);
        if (SchemaCheck::readObjects(*scratch, objects) != Ok)
            objects.clear();
        for (SchemaCheck::Object& object : objects)
            object.shape = SchemaCheck::withoutSpacing(object.sql);
    } catch (const exception&) {
        objects.clear();
    }
    return objects;
}

// What a file of an older version holds: its layout made in an in-memory
// database, as its program made every file.
std::vector<SchemaCheck::Object> madeFromLayout(EDatabaseSchemaType schemaType, const DatabaseVersion& version)
{
    const SchemaLayout layout = schemaLayoutOf(version);
    std::vector<std::string> statements = schemaType == MetaDataSchema ? layout.metaData : layout.performanceData;
    if (schemaType == MetaDataSchema)
        statements.insert(statements.end(), layout.metaDataTriggers.begin(), layout.metaDataTriggers.end());
    sqlite3* opened = nullptr;
    const int result = sqlite3_open_v2(":memory:", &opened, SQLITE_OPEN_READWRITE | SQLITE_OPEN_MEMORY, nullptr);
    const std::unique_ptr<sqlite3, int (*)(sqlite3*)> handle(opened, &sqlite3_close);
    std::vector<SchemaCheck::Object> objects;
    if (result != SQLITE_OK)
        return objects;
    for (const std::string& statement : statements)
        if (sqlite3_exec(handle.get(), statement.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
            return {};
    sqlite3_stmt* prepared = nullptr;
    if (sqlite3_prepare_v2(
            handle.get(), "SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY rowid", -1, &prepared, nullptr)
        != SQLITE_OK)
        return {};
    const std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> rows(prepared, &sqlite3_finalize);
    const auto text = [&](int column) {
        const unsigned char* value = sqlite3_column_text(rows.get(), column);
        return value ? std::string(reinterpret_cast<const char*>(value)) : std::string();
    };
    while (sqlite3_step(rows.get()) == SQLITE_ROW) {
        SchemaCheck::Object object { text(0), text(1), text(2), text(3), {}, {} };
        object.shape = SchemaCheck::withoutSpacing(object.sql);
        objects.push_back(std::move(object));
    }
    for (SchemaCheck::Object& object : objects) {
        if (object.type != "table")
            continue;
        sqlite3_stmt* query = nullptr;
        if (sqlite3_prepare_v2(handle.get(), kStructureQuery, -1, &query, nullptr) != SQLITE_OK)
            return {};
        const std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> structure(query, &sqlite3_finalize);
        if (sqlite3_bind_text(structure.get(), 1, object.name.c_str(), -1, SQLITE_TRANSIENT) != SQLITE_OK
            || sqlite3_step(structure.get()) != SQLITE_ROW)
            return {};
        const unsigned char* value = sqlite3_column_text(structure.get(), 0);
        object.structure = value ? reinterpret_cast<const char*>(value) : "";
    }
    return objects;
}

// The layouts of older versions, each made the first time it is asked for
// (a file of the program's version needs only the one just below it).
class OlderLayouts
{
public:
    const std::vector<SchemaCheck::Object>& of(EDatabaseSchemaType schemaType, const DatabaseVersion& version)
    {
        static const std::vector<SchemaCheck::Object> kNone;
        if (!(version < Information::programVersion())
            || std::find(writtenSchemaVersions().begin(), writtenSchemaVersions().end(), version)
                == writtenSchemaVersions().end())
            return kNone;
        const std::lock_guard<std::mutex> lock(_mutex);
        const auto key = std::make_tuple(static_cast<int>(schemaType), version.getVersionMajor(),
            version.getVersionMinor(), version.getVersionPatch());
        auto found = _made.find(key);
        if (found == _made.end())
            found = _made.emplace(key, madeFromLayout(schemaType, version)).first;
        // Entries are never removed: the reference stays good.
        return found->second;
    }

private:
    std::mutex _mutex;
    std::map<std::tuple<int, int, int, int>, std::vector<SchemaCheck::Object>> _made;
};

bool isWordCharacter(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || (static_cast<unsigned char>(c) & 0x80);
}

const SchemaCheck::Object* findByName(const std::vector<SchemaCheck::Object>& objects, const std::string& name)
{
    for (const SchemaCheck::Object& object : objects)
        if (object.name == name)
            return &object;
    return nullptr;
}

std::string differenceFrom(const SchemaCheck::Object& found, const SchemaCheck::Object& ours)
{
    if (found.type != ours.type)
        return found.name + " is a " + found.type;
    const bool same = found.type == "table"
        ? sameStructure(found.name, found.structure, ours.structure)
        : found.sql == ours.sql || SchemaCheck::withoutSpacing(found.sql) == ours.shape;
    if (found.table != ours.table || !same)
        return found.type + " " + found.name + " differs from the program's";
    return {};
}

} // namespace

const std::vector<SchemaCheck::Object>& SchemaCheck::objectsOf(
    EDatabaseSchemaType schemaType, const DatabaseVersion& version)
{
    static const std::vector<Object> kNone;
    if (version != Information::programVersion()) {
        if (schemaType != MetaDataSchema && schemaType != PerformanceDataSchema)
            return kNone;
        static OlderLayouts older;
        return older.of(schemaType, version);
    }
    if (schemaType == MetaDataSchema) {
        static const std::vector<Object> kMetaData = madeByTheProgram(MetaDataSchema);
        return kMetaData;
    }
    if (schemaType == PerformanceDataSchema) {
        static const std::vector<Object> kPerformanceData = madeByTheProgram(PerformanceDataSchema);
        return kPerformanceData;
    }
    return kNone;
}

namespace
{

std::vector<SchemaCheck::Object> keptByTheChain(EDatabaseSchemaType schemaType)
{
    std::vector<SchemaCheck::Object> objects = SchemaCheck::objectsOf(schemaType, Information::programVersion());
    const DatabaseVersion* below = nullptr;
    for (const DatabaseVersion& version : writtenSchemaVersions())
        if (version < Information::programVersion() && (!below || *below < version))
            below = &version;
    if (!below)
        return objects;
    // The kept tables with the indexes SQLite made or the layout gave them.
    std::vector<std::string> kept;
    const std::vector<SchemaCheck::Object>& older = SchemaCheck::objectsOf(schemaType, *below);
    for (const SchemaCheck::Object& object : older)
        if (object.type == "table" && !findByName(objects, object.name))
            kept.push_back(object.name);
    for (const SchemaCheck::Object& object : older)
        if ((object.type == "table" || object.type == "index")
            && std::find(kept.begin(), kept.end(), object.table) != kept.end())
            objects.push_back(object);
    return objects;
}

} // namespace

const std::vector<SchemaCheck::Object>& SchemaCheck::acceptedAtProgramVersion(EDatabaseSchemaType schemaType)
{
    static const std::vector<Object> kMetaData = keptByTheChain(MetaDataSchema);
    static const std::vector<Object> kPerformanceData = keptByTheChain(PerformanceDataSchema);
    return schemaType == PerformanceDataSchema ? kPerformanceData : kMetaData;
}

EErrorCode SchemaCheck::readObjects(DatabaseConnectionInterface& connection, std::vector<Object>& out)
{
    out.clear();
    std::shared_ptr<StatementInterface> statement;
    EErrorCode result
        = connection.prepareStatement("SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY rowid", statement);
    if (result != Ok)
        return result;
    while ((result = statement->executeForNextResult()) == Ok) {
        Object object;
        for (auto [column, text] :
            { std::pair(0, &object.type), std::pair(1, &object.name), std::pair(2, &object.table) }) {
            const EErrorCode read = statement->getResult(column, *text);
            if (read != Ok && read != NullValue)
                return read;
        }
        // Indexes SQLite makes for keys have no SQL.
        const EErrorCode read = statement->getResult(3, object.sql);
        if (read != Ok && read != NullValue)
            return read;
        out.push_back(std::move(object));
    }
    if (result != NoMoreRows)
        return result;
    for (Object& object : out) {
        if (object.type != "table")
            continue;
        std::shared_ptr<StatementInterface> structure;
        result = connection.prepareStatement(kStructureQuery, structure);
        if (result == Ok)
            result = structure->bindValue(ColumnValue(object.name), 1);
        if (result == Ok)
            result = structure->executeForNextResult();
        if (result == Ok)
            result = structure->getResult(0, object.structure);
        if (result != Ok)
            return result;
    }
    return Ok;
}

std::string SchemaCheck::findDifference(
    const std::vector<Object>& found, const std::vector<Object>& expected, const std::vector<Object>& current)
{
    for (const Object& object : found) {
        if (!expected.empty()) {
            const Object* ours = findByName(expected, object.name);
            if (!ours)
                return "unexpected " + object.type + " " + object.name;
            std::string difference = differenceFrom(object, *ours);
            if (!difference.empty())
                return difference;
            continue;
        }
        const Object* ours = findByName(current, object.name);
        if (object.type == "view" || object.type == "trigger") {
            if (!ours)
                return "unexpected " + object.type + " " + object.name;
            std::string difference = differenceFrom(object, *ours);
            if (!difference.empty())
                return difference;
        } else if (ours && (ours->type == "view" || ours->type == "trigger")) {
            return object.name + " is a " + object.type;
        }
    }
    return {};
}

std::string SchemaCheck::findMissingTable(const std::vector<Object>& found, const std::vector<Object>& expected)
{
    for (const Object& object : expected)
        if (object.type == "table" && !findByName(found, object.name))
            return "table " + object.name + " is missing";
    return {};
}

namespace
{

// One number or text the query gives for `name` (bound to ?1).
template <typename Value>
EErrorCode askAbout(DatabaseConnectionInterface& connection, const char* query, const std::string& name, Value& out)
{
    std::shared_ptr<StatementInterface> statement;
    EErrorCode result = connection.prepareStatement(query, statement);
    if (result == Ok)
        result = statement->bindValue(ColumnValue(name), 1);
    if (result == Ok)
        result = statement->executeForNextResult();
    if (result == Ok) {
        const EErrorCode read = statement->getResult(0, out);
        result = read == NullValue ? Ok : read;
    }
    return result;
}

} // namespace

EErrorCode SchemaCheck::findOwnExpressions(DatabaseConnectionInterface& connection, const std::vector<Object>& found,
    const std::vector<Object>& current, std::string& difference)
{
    difference.clear();
    for (const Object& object : found) {
        const Object* ours = findByName(current, object.name);
        if (ours && differenceFrom(object, *ours).empty())
            continue;
        if (object.type == "index" && !object.sql.empty()) {
            long long expressions = 0;
            EErrorCode result = askAbout(
                connection, "SELECT COUNT(*) FROM pragma_index_xinfo(?1) WHERE cid = -2", object.name, expressions);
            if (result != Ok)
                return result;
            if (expressions > 0) {
                difference = "index " + object.name + " is on an expression";
                return Ok;
            }
            long long partial = 0;
            result = askAbout(connection,
                "SELECT partial FROM pragma_index_list((SELECT tbl_name FROM sqlite_master WHERE name = ?1)) "
                "WHERE name = ?1",
                object.name, partial);
            if (result != Ok && result != NoMoreRows)
                return result;
            if (partial != 0) {
                difference = "index " + object.name + " has a condition";
                return Ok;
            }
        } else if (object.type == "table") {
            std::string column;
            const EErrorCode result = askAbout(connection,
                "SELECT name FROM pragma_table_xinfo(?1) WHERE hidden IN (2, 3) LIMIT 1", object.name, column);
            if (result == Ok) {
                difference = "table " + object.name + " has a generated column " + column;
                return Ok;
            }
            if (result != NoMoreRows)
                return result;
        }
    }
    return Ok;
}

std::string SchemaCheck::withoutSpacing(const std::string& sql)
{
    std::string result;
    result.reserve(sql.size());
    bool pendingSpace = false;
    for (std::size_t i = 0; i < sql.size(); ++i) {
        const char c = sql[i];
        if (std::isspace(static_cast<unsigned char>(c))) {
            pendingSpace = true;
            continue;
        }
        if (pendingSpace && !result.empty() && isWordCharacter(result.back()) && isWordCharacter(c))
            result += ' ';
        pendingSpace = false;
        const char closing = c == '[' ? ']' : (c == '\'' || c == '"' || c == '`') ? c : '\0';
        if (!closing) {
            result += c;
            continue;
        }
        // A quoted text or name, with doubled quotes inside, as it stands.
        result += c;
        for (++i; i < sql.size(); ++i) {
            result += sql[i];
            if (sql[i] != closing)
                continue;
            if (closing != ']' && i + 1 < sql.size() && sql[i + 1] == closing) {
                result += sql[++i];
                continue;
            }
            break;
        }
    }
    return result;
}

} // namespace librarian
