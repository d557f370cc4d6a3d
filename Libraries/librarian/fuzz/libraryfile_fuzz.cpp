// A library file as it arrives from another computer, opened through the
// connection: first only to look at it, then as the program opens it, then
// looked at further (see libraryfile.h).
#include "libraryfile.h"

#include "testsupport/fuzzqtapplication.h"

#include "librarian/databaseconnectionsqlite.h"

#include <QTemporaryDir>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("m.db"));
    testsupport::FuzzInput input(data, size);
    const auto schema = input.take<std::uint8_t>() & 1 ? librarian::PerformanceDataSchema : librarian::MetaDataSchema;
    if (!libraryfuzz::makeFile(input, schema, path))
        return 0;
    try {
        auto connection
            = librarian::DatabaseConnectionSqlite::openReadOnly(&libraryfuzz::ignoreLog, schema, path.toStdString());
        connection->getVersion();
    } catch (const librarian::exception&) {
    }
    try {
        auto connection = librarian::DatabaseConnectionSqlite::create(
            &libraryfuzz::ignoreLog, schema, path.toStdString(), nullptr, false);
        libraryfuzz::look(*connection, input);
    } catch (const librarian::exception&) {
    }
    return 0;
}
