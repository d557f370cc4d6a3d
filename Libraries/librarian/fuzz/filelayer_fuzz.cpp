// A library folder from another computer opened through the library's file
// layer: the meta-data file from the input (see libraryfile.h), and beside it
// a journal from the input too, which SQLite rolls back through the file
// layer when it looks hot. The input chooses whether the library is opened as
// one from elsewhere (its schema checked, its statements bounded) or as the
// computer's own.
#include "libraryfile.h"

#include "testsupport/fuzzqtapplication.h"

#include "librarian/database.h"
#include "librarian/databaseconnectionsqlitevfs.h"

#include "ulvo/filefactory.h"

#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <optional>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static QTemporaryDir folder;
    static const auto factory = std::make_shared<ulvoFileFactory>(false);
    static const auto fileSystem
        = std::make_shared<librarian::DatabaseConnectionSqliteVFS>(&libraryfuzz::ignoreLog, factory);
    const QString path = folder.filePath(QStringLiteral("m.db"));
    QFile::remove(folder.filePath(QStringLiteral("p.db")));
    testsupport::FuzzInput input(data, size);
    std::optional<librarian::ForeignFileBounds> bounds;
    if (input.take<std::uint8_t>() & 1) {
        // Small enough for a fuzzer's pace.
        bounds = librarian::ForeignFileBounds();
        bounds->statementSteps = 1'000'000;
        bounds->statementTime = std::chrono::milliseconds(500);
        bounds->maxValueLength = 1 << 20;
    }
    const QByteArray journal = input.takeBytes(true);
    if (!libraryfuzz::makeFile(input, librarian::MetaDataSchema, path))
        return 0;
    if (!journal.isEmpty()) {
        QFile file(path + QStringLiteral("-journal"));
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(journal);
    }
    const std::shared_ptr<librarian::Database> library
        = librarian::Database::create(&libraryfuzz::ignoreLog, folder.path().toStdString(), fileSystem, true,
            librarian::DatabaseConnectionInterface::kConnectionTypeSqlite, librarian::NormalDatabase, nullptr, bounds);
    if (!library)
        return 0;
    if (const auto connection = library->getDatabaseConnectionMetaData())
        libraryfuzz::look(*connection, input);
    library->getDatabaseVersion();
    library->getCurrentPlayedIndicator();
    return 0;
}
