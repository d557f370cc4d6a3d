#include "libraryfile.h"

#include "librarian/databaseconnectionsqlite.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <memory>

namespace libraryfuzz
{

namespace
{

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return file.write(bytes) == bytes.size();
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A library of each schema made by the program once, with a small page size
// so that changed bytes land in every part of it.
const QByteArray& libraryTemplate(librarian::EDatabaseSchemaType schema)
{
    static QTemporaryDir folder;
    static QByteArray templates[2];
    QByteArray& bytes = templates[schema == librarian::PerformanceDataSchema ? 1 : 0];
    if (bytes.isEmpty()) {
        const QString path = folder.filePath(QString::number(schema) + QStringLiteral(".db"));
        sqlite3* handle = nullptr;
        sqlite3_open(path.toUtf8().constData(), &handle);
        sqlite3_exec(handle, "PRAGMA page_size = 512; VACUUM;", nullptr, nullptr, nullptr);
        sqlite3_close(handle);
        librarian::DatabaseConnectionSqlite::create(&ignoreLog, schema, path.toStdString(), nullptr, false);
        bytes = readFile(path);
    }
    return bytes;
}

int stopScript(void* steps)
{
    return --*static_cast<int*>(steps) < 0 ? 1 : 0;
}

// Runs a script on the file the way someone building a hostile file would,
// bounded, and kept inside the file: no other file can be named (attaching
// and VACUUM INTO are refused).
void runScript(const QString& path, const QByteArray& script)
{
    if (script.toUpper().contains("ATTACH") || script.toUpper().contains("VACUUM"))
        return;
    sqlite3* handle = nullptr;
    if (sqlite3_open_v2(path.toUtf8().constData(), &handle, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
        sqlite3_limit(handle, SQLITE_LIMIT_ATTACHED, 0);
        sqlite3_limit(handle, SQLITE_LIMIT_LENGTH, 1 << 20);
        int steps = 2000;
        sqlite3_progress_handler(handle, 1000, &stopScript, &steps);
        sqlite3_exec(handle, script.constData(), nullptr, nullptr, nullptr);
    }
    sqlite3_close(handle);
}

} // namespace

void ignoreLog(librarian::LoggingObject::Level, const std::string&, const std::string&) { }

bool makeFile(testsupport::FuzzInput& input, librarian::EDatabaseSchemaType schema, const QString& path)
{
    QFile::remove(path);
    QFile::remove(path + QStringLiteral("-journal"));
    switch (input.choose(4)) {
    case 0:
        return writeFile(path, input.rest());
    case 1: {
        // A real library with some bytes changed.
        QByteArray bytes = libraryTemplate(schema);
        const int changes = input.take<std::uint8_t>() % 32;
        for (int i = 0; i < changes && !input.empty(); ++i) {
            const int at = input.take<std::uint16_t>() % bytes.size();
            bytes[at] = static_cast<char>(input.take<std::uint8_t>());
        }
        return writeFile(path, bytes);
    }
    case 2:
        // A real library changed by a script.
        if (!writeFile(path, libraryTemplate(schema)))
            return false;
        runScript(path, input.takeBytes(true));
        return true;
    default:
        // A new file made by a script.
        if (!writeFile(path, QByteArray()))
            return false;
        runScript(path, input.takeBytes(true));
        return true;
    }
}

void look(librarian::DatabaseConnectionInterface& connection, testsupport::FuzzInput& input)
{
    connection.getVersion();
    connection.getUuid();
    // Only that a damaged file is looked at safely counts here, not the answers.
    static_cast<void>(connection.checkIntegrity());
    std::shared_ptr<librarian::StatementInterface> statement;
    if (connection.prepareStatement("SELECT ? REGEXP ?", statement) == librarian::Ok
        && statement->bindValues({ input.takeString(true), input.takeString() }) == librarian::Ok) {
        static_cast<void>(statement->executeForNextResult());
    }
}

} // namespace libraryfuzz
