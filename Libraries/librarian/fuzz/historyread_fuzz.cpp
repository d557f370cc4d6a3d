// History tables of schema 1.7.1 as a library file from another computer
// holds them: rows whose values come from the input, each column a text, an
// integer, a blob or NULL, read whole by the bulk readers. Every read
// succeeds; an entry's uuid read from a text is that text (up to a NUL).
#include "testsupport/fuzzinput.h"
#include "testsupport/fuzzqtapplication.h"

#include "librarian/databaseconnectionsqlite.h"
#include "librarian/legacy/records_1_7_1.h"

#include <QFile>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <vector>

namespace
{

constexpr int kMaxRows = 64;

void ignoreLog(librarian::LoggingObject::Level, const std::string&, const std::string&) { }

// Binds the next value of the input in one of the kinds a column may hold;
// the text bound when it is a text.
std::string bindNext(sqlite3_stmt* statement, int index, testsupport::FuzzInput& input, bool& isText)
{
    isText = false;
    switch (input.choose(4)) {
    case 0: {
        isText = true;
        std::string text = input.takeString(true);
        sqlite3_bind_text(statement, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
        return text;
    }
    case 1:
        sqlite3_bind_int64(statement, index, input.take<std::int64_t>());
        break;
    case 2: {
        const std::string bytes = input.takeString();
        sqlite3_bind_blob(statement, index, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
        break;
    }
    default:
        sqlite3_bind_null(statement, index);
        break;
    }
    return {};
}

// An empty library made by the program once, copied for every input.
const QString& emptyLibrary(const QTemporaryDir& folder)
{
    static const QString path = [&folder] {
        const QString made = folder.filePath(QStringLiteral("empty.db"));
        librarian::DatabaseConnectionSqlite::create(
            &ignoreLog, librarian::MetaDataSchema, made.toStdString(), nullptr, false);
        return made;
    }();
    return path;
}

// Writes the file: a library with both history tables, their rows from the
// input; the uuid texts of the entries (empty where not a text) into
// `uuids`.
bool writeFile(const QString& path, const QString& library, testsupport::FuzzInput& input,
    std::vector<std::string>& uuids, std::vector<bool>& uuidIsText)
{
    QFile::remove(path);
    if (!QFile::copy(library, path))
        return false;
    sqlite3* handle = nullptr;
    if (sqlite3_open(path.toUtf8().constData(), &handle) != SQLITE_OK) {
        sqlite3_close(handle);
        return false;
    }
    bool written = sqlite3_exec(handle,
                       "PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF; "
                       // The compatibility views of the newer schema give way to the old tables.
                       "DROP VIEW IF EXISTS HistorylistTrackList; DROP VIEW IF EXISTS Historylist; "
                       "CREATE TABLE Historylist ( [id] INTEGER, [title] TEXT, PRIMARY KEY ( [id] ) ); "
                       "CREATE TABLE HistorylistTrackList ( [historylistId] INTEGER, [trackId] INTEGER, "
                       "[trackIdInOriginDatabase] INTEGER, [databaseUuid] TEXT, [date] INTEGER );",
                       nullptr, nullptr, nullptr)
        == SQLITE_OK;
    sqlite3_stmt* list = nullptr;
    sqlite3_stmt* entry = nullptr;
    written = written
        && sqlite3_prepare_v2(handle, "INSERT INTO Historylist VALUES (?, ?)", -1, &list, nullptr) == SQLITE_OK
        && sqlite3_prepare_v2(handle, "INSERT INTO HistorylistTrackList VALUES (?, ?, ?, ?, ?)", -1, &entry, nullptr)
            == SQLITE_OK;
    for (int row = 0; written && row < kMaxRows && !input.empty(); ++row) {
        bool isText = false;
        if (input.choose(4) == 0) {
            sqlite3_bind_int64(list, 1, row);
            bindNext(list, 2, input, isText);
            sqlite3_step(list);
            sqlite3_reset(list);
            continue;
        }
        std::string uuid;
        for (int column = 1; column <= 5; ++column) {
            bool text = false;
            std::string bound = bindNext(entry, column, input, text);
            if (column == 4) {
                uuid = std::move(bound);
                isText = text;
            }
        }
        if (sqlite3_step(entry) == SQLITE_DONE) {
            uuids.push_back(uuid.substr(0, uuid.find('\0')));
            uuidIsText.push_back(isText);
        }
        sqlite3_reset(entry);
    }
    sqlite3_finalize(list);
    sqlite3_finalize(entry);
    sqlite3_close(handle);
    return written;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("h.db"));
    testsupport::FuzzInput input(data, size);
    std::vector<std::string> uuids;
    std::vector<bool> uuidIsText;
    if (!writeFile(path, emptyLibrary(folder), input, uuids, uuidIsText))
        return 0;
    try {
        auto connection = librarian::DatabaseConnectionSqlite::create(
            &ignoreLog, librarian::MetaDataSchema, path.toStdString(), nullptr, false);
        std::vector<librarian::Historylist_1_7_1::Pointer> lists;
        if (librarian::Historylist_1_7_1::findAll(*connection, lists) != librarian::Ok)
            __builtin_trap();
        std::vector<librarian::HistorylistTrackList_1_7_1::Pointer> entries;
        const librarian::EErrorCode read
            = librarian::HistorylistTrackList_1_7_1::findAllWhere(*connection, {}, librarian::CombineAnd, {}, entries);
        if (read != librarian::Ok || entries.size() != uuids.size())
            __builtin_trap();
        for (std::size_t i = 0; i < entries.size(); ++i)
            if (uuidIsText[i] && entries[i]->_databaseUuid.getValue() != uuids[i])
                __builtin_trap();
    } catch (const librarian::exception&) {
    }
    return 0;
}
