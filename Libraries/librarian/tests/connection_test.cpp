// The SQLite connection on real files: opening, settings, schema of a new
// pair, refusals, temporary databases, release, integrity, interruption.
#include "librariantestsupport.h"

#include "librarian/information.h"
#include "librarian/schema.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QRegularExpression>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <sys/stat.h>

using namespace librarian;
using librariantest::sqliteCli;
using librariantest::sqliteCliLines;

namespace
{

class Connection : public librariantest::StorageTest
{
};

QByteArray fileHash(const QString& file)
{
    QFile f(file);
    f.open(QIODevice::ReadOnly);
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

TEST_F(Connection, NewMetaDataFileGetsFullSchemaAndInformationRow)
{
    const std::string file = path("library/m.db");
    {
        auto connection = open(file);
        std::string mode;
        ASSERT_EQ(connection->getJournalMode(mode), Ok);
        EXPECT_EQ(mode, "persist");
        EXPECT_EQ(scalar<int>(*connection, "PRAGMA foreign_keys"), 1);
        EXPECT_EQ(scalar<int>(*connection, "PRAGMA recursive_triggers"), 0);
        EXPECT_EQ(connection->getUuid().size(), 36u);
        EXPECT_EQ(connection->getVersion(), DatabaseVersion(1, 14, 0));
        // A persisted journal stays beside the file while the connection is open.
        EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(file) + "-journal"));
    }
    const QString db = QString::fromStdString(file);
    EXPECT_FALSE(QFileInfo::exists(db + "-journal")) << "journal mode DELETE on close removes it";

    EXPECT_EQ(sqliteCliLines(db, "SELECT name FROM sqlite_master WHERE type='table' ORDER BY name"),
        QStringList({ "AlbumArt", "CopiedTrack", "Information", "List", "ListHierarchy", "ListParentList",
            "ListTrackList", "MetaData", "MetaDataInteger", "Track" }));
    EXPECT_EQ(sqliteCli(db, "SELECT group_concat(name, ',') FROM pragma_table_info('Track')"),
        "id,playOrder,length,lengthCalculated,bpm,year,path,filename,bitrate,bpmAnalyzed,trackType,isExternalTrack,"
        "uuidOfExternalDatabase,idTrackInExternalDatabase,idAlbumArt,fileBytes,pdbImportKey");
    EXPECT_EQ(sqliteCli(db, "SELECT group_concat(name, ',') FROM pragma_table_info('Information')"),
        "id,uuid,schemaVersionMajor,schemaVersionMinor,schemaVersionPatch,currentPlayedIndiciator,"
        "lastRekordBoxLibraryImportReadCounter");
    EXPECT_EQ(sqliteCli(db, "SELECT group_concat(name, ',') FROM pragma_table_info('ListTrackList')"),
        "id,listId,listType,trackId,trackIdInOriginDatabase,databaseUuid,trackNumber");
    EXPECT_EQ(sqliteCli(db, "SELECT group_concat(name || ':' || pk, ',') FROM pragma_table_info('MetaData')"),
        "id:1,type:2,text:0");
    EXPECT_EQ(sqliteCli(db, "SELECT sql FROM sqlite_master WHERE name='ListHierarchy'"),
        "CREATE TABLE ListHierarchy ( [listId] INTEGER, [listType] INTEGER, [listIdChild] INTEGER, [listTypeChild] "
        "INTEGER, "
        "FOREIGN KEY ( [listId], [listType] ) REFERENCES List ( [id], [type] )  ON DELETE CASCADE, "
        "FOREIGN KEY ( [listIdChild], [listTypeChild] ) REFERENCES List ( [id], [type] )  ON DELETE CASCADE)");
    EXPECT_EQ(sqliteCli(db, "SELECT count(*) FROM sqlite_master WHERE type='index' AND name='index_Track_path'"), "1");

    const QStringList row = sqliteCli(db,
        "SELECT id, uuid, schemaVersionMajor || '.' || schemaVersionMinor || '.' || "
        "schemaVersionPatch, currentPlayedIndiciator, lastRekordBoxLibraryImportReadCounter "
        "FROM Information")
                                .split('|');
    ASSERT_EQ(row.size(), 5);
    EXPECT_EQ(row[0], "1");
    EXPECT_EQ(row[1].size(), 36);
    EXPECT_EQ(row[1], row[1].toLower());
    EXPECT_EQ(row[2], "1.14.0");
    EXPECT_EQ(row[3], "0");
    EXPECT_EQ(row[4], "0");

    // Reopening keeps the uuid and writes nothing new.
    auto reopened = open(file);
    EXPECT_EQ(QString::fromStdString(reopened->getUuid()), row[1]);
    EXPECT_EQ(scalar<int>(*reopened, "SELECT COUNT(*) FROM Information"), 1);
}

TEST_F(Connection, NewPerformanceDataFileHoldsItsTwoTables)
{
    const std::string file = path("p.db");
    open(file, PerformanceDataSchema);
    const QString db = QString::fromStdString(file);
    EXPECT_EQ(sqliteCliLines(db, "SELECT name FROM sqlite_master WHERE type='table' ORDER BY name"),
        QStringList({ "Information", "PerformanceData" }));
    EXPECT_EQ(sqliteCli(db, "SELECT group_concat(name || ':' || type, ',') FROM pragma_table_info('PerformanceData')"),
        "id:INTEGER,isAnalyzed:NUMERIC,isRendered:NUMERIC,trackData:BLOB,highResolutionWaveFormData:BLOB,"
        "overviewWaveFormData:BLOB,beatData:BLOB,quickCues:BLOB,loops:BLOB,hasSeratoValues:NUMERIC,"
        "hasRekordboxValues:NUMERIC,hasTraktorValues:NUMERIC");
    EXPECT_EQ(
        sqliteCli(
            db, "SELECT schemaVersionMajor || '.' || schemaVersionMinor || '.' || schemaVersionPatch FROM Information"),
        "1.14.0");
}

TEST_F(Connection, NewerSchemaVersionIsRefusedAndFileStaysUnchanged)
{
    const std::string file = path("m.db");
    open(file);
    const QString db = QString::fromStdString(file);
    for (const char* version : { "2, 0, 0", "1, 15, 0", "1, 14, 3" }) {
        sqliteCli(db,
            QString("UPDATE Information SET (schemaVersionMajor, schemaVersionMinor, schemaVersionPatch) = (%1)")
                .arg(version));
        const QByteArray before = fileHash(db);
        try {
            open(file);
            ADD_FAILURE() << "a file of version " << version << " was opened";
        } catch (const librarian::exception& error) {
            EXPECT_EQ(error.code(), NewerDatabaseVersion) << version;
            EXPECT_NE(std::string(error.what()).find(file), std::string::npos);
        }
        EXPECT_EQ(fileHash(db), before) << version;
    }
    // An older file opens (migrations bring it up later).
    sqliteCli(db, "UPDATE Information SET (schemaVersionMajor, schemaVersionMinor, schemaVersionPatch) = (0, 15, 0)");
    EXPECT_EQ(open(file)->getVersion(), DatabaseVersion(0, 15, 0));
}

TEST_F(Connection, RandomBytesAreRefusedWithClearErrorAndNoLeftovers)
{
    QTemporaryDir runtime;
    qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
    const std::string file = path("m.db");
    QFile garbage(QString::fromStdString(file));
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
    QByteArray bytes(8192, '\0');
    QRandomGenerator(7).fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
    garbage.write(bytes);
    garbage.close();

    try {
        open(file);
        FAIL() << "random bytes were opened as a library";
    } catch (const librarian::exception& error) {
        EXPECT_EQ(error.code(), IntegrityCheckFailed);
        EXPECT_NE(std::string(error.what()).find("not a database"), std::string::npos) << error.what();
        EXPECT_NE(std::string(error.what()).find(file), std::string::npos) << error.what();
    }
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList({ "m.db" }));
    const QStringList inRuntime = QDir(runtime.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    for (const QString& entry : inRuntime)
        EXPECT_TRUE(QDir(runtime.path() + "/" + entry).isEmpty())
            << "left in the temporary folder: " << entry.toStdString();
}

TEST_F(Connection, OpeningFailuresThrowWithThePath)
{
    // A folder in place of the file.
    QDir(dir.path()).mkpath("folder.db");
    try {
        open(path("folder.db"));
        FAIL();
    } catch (const librarian::exception& error) {
        EXPECT_EQ(error.code(), OpenHandleFailed);
        EXPECT_NE(std::string(error.what()).find(path("folder.db")), std::string::npos);
    }
    // A parent that cannot be created (a file stands where the folder should be).
    QFile blocker(dir.path() + "/blocker");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    try {
        open(path("blocker/sub/m.db"));
        FAIL();
    } catch (const librarian::exception& error) {
        EXPECT_EQ(error.code(), CreateDirectoryFailed);
    }
    EXPECT_THROW(open("net://0123/remote/m.db"), librarian::exception);
}

TEST_F(Connection, MissingParentFoldersAreCreated)
{
    const std::string file = path("a/b/c/m.db");
    open(file);
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(file)));
}

TEST_F(Connection, TemporaryDatabasesAreUniquePrivateAndRemovedOnRelease)
{
    QTemporaryDir runtime;
    qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
    auto first = open(path("ignored"), MetaDataSchema, true);
    auto second = open(path("ignored"), MetaDataSchema, true);

    const QString folder = QString::fromStdString(DatabaseConnectionSqlite::temporaryDatabaseFolder());
    EXPECT_TRUE(folder.startsWith(runtime.path()));
    struct stat status {
    };
    ASSERT_EQ(::stat(folder.toUtf8().constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    EXPECT_EQ(QDir(folder).entryList(QDir::Files).filter(QRegularExpression("^memdb[^-]*$")).size(), 2);
    EXPECT_TRUE(first->isTemporaryDatabase());
    EXPECT_EQ(first->getVersion(), DatabaseVersion(1, 14, 0));
    EXPECT_NE(first->getUuid(), second->getUuid());

    EXPECT_EQ(first->releaseDatabaseConnection(), Ok);
    EXPECT_EQ(second->releaseDatabaseConnection(), Ok);
    EXPECT_TRUE(QDir(folder).entryList(QDir::Files).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(dir.path() + "/ignored"));
}

TEST_F(Connection, InMemoryDatabaseGetsTheSchema)
{
    auto connection = open(":memory:", PerformanceDataSchema);
    EXPECT_TRUE(connection->isTableAvailable("PerformanceData"));
    EXPECT_EQ(connection->getVersion(), DatabaseVersion(1, 14, 0));
}

TEST_F(Connection, RegexpMatchesWholeText)
{
    auto connection = open(":memory:");
    EXPECT_EQ(scalar<int>(*connection, "SELECT 'abc' REGEXP 'b'"), 0);
    EXPECT_EQ(scalar<int>(*connection, "SELECT 'abc' REGEXP 'a.c'"), 1);
    for (const char* bad : { "SELECT NULL REGEXP 'a'", "SELECT 'abc' REGEXP NULL", "SELECT 'abc' REGEXP '(('" }) {
        std::shared_ptr<StatementInterface> statement;
        ASSERT_EQ(connection->prepareStatement(bad, statement), Ok);
        EXPECT_EQ(statement->executeForNextResult(), StepFailed) << bad;
    }
}

TEST_F(Connection, RegexpWorkIsBounded)
{
    auto connection = open(":memory:");
    const struct {
        const char* pattern;
        std::string text;
        EErrorCode result;
        int matches;
    } cases[] = {
        // Backtracking that never ends with a naive matcher.
        { "(a*)*b", std::string(36, 'a'), Ok, 0 },
        { "(a|aa)*c", std::string(5000, 'a'), Ok, 0 },
        // Recursion per character with a naive matcher: its stack overflows.
        { "(a|b)*", std::string(1000000, 'a'), StepFailed, 0 },
        { "(.*a){20}", std::string(3000, 'a') + "b", StepFailed, 0 },
        { "a*", std::string(1000000, 'a'), Ok, 1 },
    };
    for (const auto& c : cases) {
        std::shared_ptr<StatementInterface> statement;
        ASSERT_EQ(connection->prepareStatement("SELECT ? REGEXP ?", statement), Ok);
        ASSERT_EQ(statement->bindValues({ c.text, std::string(c.pattern) }), Ok);
        EXPECT_EQ(statement->executeForNextResult(), c.result) << c.pattern;
        if (c.result == Ok) {
            int matches = -1;
            EXPECT_EQ(statement->getResult(0, matches), Ok);
            EXPECT_EQ(matches, c.matches) << c.pattern;
        }
    }
}

TEST_F(Connection, BusyDatabaseIsRetriedUntilFree)
{
    const std::string file = path("m.db");
    auto first = open(file);
    auto second = open(file);
    ASSERT_EQ(first->beginTransaction(), Ok);
    std::thread holder([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        EXPECT_EQ(first->endTransaction(), Ok);
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(second->beginTransaction(), Ok);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
    EXPECT_EQ(second->endTransaction(), Ok);
    holder.join();
}

TEST_F(Connection, TransactionsDoNotNest)
{
    auto connection = open(":memory:");
    ASSERT_EQ(connection->beginTransaction(), Ok);
    EXPECT_TRUE(connection->isInTransaction());
    EXPECT_NE(connection->beginTransaction(), Ok);
    EXPECT_TRUE(connection->isInTransaction());
    EXPECT_EQ(connection->endTransaction(), Ok);
    EXPECT_FALSE(connection->isInTransaction());
    ASSERT_EQ(connection->beginTransaction(), Ok);
    EXPECT_EQ(connection->rollbackTransaction(), Ok);
    EXPECT_FALSE(connection->isInTransaction());
}

TEST_F(Connection, ReleasedConnectionAnswersClosed)
{
    auto connection = open(path("m.db"));
    EXPECT_EQ(connection->checkIntegrity(), Ok);
    EXPECT_EQ(connection->releaseDatabaseConnection(), Ok);
    EXPECT_TRUE(connection->wasReleased());
    EXPECT_EQ(connection->releaseDatabaseConnection(), Ok);
    EXPECT_TRUE(log.contains("which was already closed!"));

    std::shared_ptr<StatementInterface> statement;
    EXPECT_EQ(connection->prepareStatement("SELECT 1", statement), ConnectionClosed);
    EXPECT_EQ(connection->checkIntegrity(), ConnectionClosed);
    EXPECT_EQ(connection->clear(), ConnectionClosed);
    EXPECT_EQ(connection->beginTransaction(), ConnectionClosed);
    EXPECT_FALSE(connection->isTableAvailable("Track"));
    EXPECT_EQ(connection->getVersion(), DatabaseVersion());
}

TEST_F(Connection, CorruptPageFailsIntegrityCheckAndIsReported)
{
    const std::string file = path("m.db");
    const QString db = QString::fromStdString(file);
    open(file);
    sqliteCli(db,
        "CREATE TABLE Junk (x TEXT); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) "
        "INSERT INTO Junk SELECT printf('%0500d', i) FROM n;");
    // Overwrite the pages near the end (rows of Junk) with garbage.
    QFile raw(db);
    ASSERT_TRUE(raw.open(QIODevice::ReadWrite));
    const qint64 size = raw.size();
    raw.seek(size - 40 * 4096);
    raw.write(QByteArray(20 * 4096, '\x5a'));
    raw.close();

    auto connection = open(file);
    std::vector<DatabaseConnectionSqlite*> reported;
    connection->setCorruptionHandler(
        [&](const std::vector<DatabaseConnectionSqlite*>& connections) { reported = connections; });
    EXPECT_EQ(connection->checkIntegrity(), IntegrityCheckFailed);

    std::shared_ptr<StatementInterface> statement;
    ASSERT_EQ(connection->prepareStatement("SELECT count(*), sum(length(x)) FROM Junk", statement), Ok);
    EXPECT_EQ(statement->executeForNextResult(), StepFailed);
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported.front(), connection.get());
}

TEST_F(Connection, RunningStatementCanBeInterruptedFromAnotherThread)
{
    auto connection = open(":memory:");
    std::shared_ptr<StatementInterface> statement;
    ASSERT_EQ(connection->prepareStatement(
                  "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) SELECT count(*) FROM n", statement),
        Ok);
    std::atomic<bool> done { false };
    std::thread interrupter([&] {
        while (!done) {
            EXPECT_EQ(connection->interruptStatmentExecution(), Ok);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    EXPECT_EQ(statement->executeForNextResult(), Interrupted);
    done = true;
    interrupter.join();
    statement.reset();
    const EErrorCode cleared = connection->clearInterrupts();
    EXPECT_TRUE(cleared == Ok || cleared == Interrupted);
    EXPECT_EQ(connection->clearInterrupts(), Ok);
}

TEST_F(Connection, IdentityAndSharedOwnership)
{
    auto owned = open(path("m.db"));
    EXPECT_EQ(owned->getPathToDatabase(), path("m.db"));
    EXPECT_EQ(owned->getDatabaseSchemaType(), MetaDataSchema);
    EXPECT_EQ(owned->getDatabaseConnectionType(), 1);
    EXPECT_EQ(owned->getDatabase(), nullptr);
    EXPECT_EQ(owned->getAsSharedPointer(), nullptr);
    std::shared_ptr<DatabaseConnectionSqlite> shared = std::move(owned);
    EXPECT_EQ(shared->getAsSharedPointer().get(), shared.get());

    EXPECT_EQ(shared->setDatabaseVersion(DatabaseVersion(1, 13, 2)), Ok);
    EXPECT_EQ(shared->getVersion(), DatabaseVersion(1, 13, 2));
    ASSERT_EQ(shared->executeQueryWithBindingsNoResult("DELETE FROM Information", {}), Ok);
    EXPECT_EQ(shared->getVersion(), DatabaseVersion());
    EXPECT_TRUE(log.contains("Failed to retrieve database version from database:"));
}

TEST_F(Connection, CopyIsASecondHandleOnTheSameFile)
{
    auto connection = open(path("m.db"));
    DatabaseConnectionSqlite copy(*connection);
    EXPECT_EQ(copy.getUuid(), connection->getUuid());
    ASSERT_EQ(
        copy.executeQueryWithBindingsNoResult("UPDATE Information SET currentPlayedIndiciator = ?", { 42LL }), Ok);
    EXPECT_EQ(scalar<long long>(*connection, "SELECT currentPlayedIndiciator FROM Information"), 42);
}

TEST_F(Connection, ClearEmptiesTablesAndCleanupCompacts)
{
    auto connection = open(path("m.db"));
    ASSERT_EQ(connection->executeQueryWithBindingsNoResult(
                  "INSERT INTO AlbumArt (id, hash) VALUES (?, ?)", { 1LL, std::string("h") }),
        Ok);
    EXPECT_EQ(connection->cleanupIfDataWasRemoved(), Ok);
    EXPECT_EQ(connection->clear(), Ok);
    EXPECT_EQ(scalar<int>(*connection, "SELECT COUNT(*) FROM AlbumArt"), 0);
    EXPECT_EQ(scalar<int>(*connection, "SELECT COUNT(*) FROM Information"), 1);
    EXPECT_EQ(connection->cleanupIfDataWasRemoved(), Ok);
}

TEST_F(Connection, ACompactionThatCannotRunSaysSo)
{
    auto connection = open(path("m.db"));
    // The file cannot be rebuilt inside a transaction.
    ASSERT_EQ(connection->beginTransaction(), Ok);
    EXPECT_NE(connection->cleanup(), Ok);
    ASSERT_EQ(connection->endTransaction(), Ok);
    EXPECT_EQ(connection->cleanup(), Ok);
}

TEST_F(Connection, TablesColumnsAndAvailability)
{
    auto connection = open(path("m.db"));
    EXPECT_TRUE(connection->isTableAvailable("Track"));
    EXPECT_TRUE(connection->isTableOrViewAvailable("Track"));
    EXPECT_FALSE(connection->isViewAvailable("Track"));
    EXPECT_FALSE(connection->isTriggerAvailable("Track"));
    EXPECT_FALSE(connection->isTableAvailable("Track' OR '1'='1"));

    Value<std::string> column("Track", "comment2");
    EXPECT_FALSE(connection->isColumnAvailableInTable("Track", column));
    EXPECT_EQ(connection->createColumnInTable("Track", column), Ok);
    EXPECT_TRUE(connection->isColumnAvailableInTable("Track", column));
    Value<std::string> upper("Track", "COMMENT2");
    EXPECT_FALSE(connection->isColumnAvailableInTable("Track", upper));

    ASSERT_EQ(connection->executeQueryWithBindingsNoResult("CREATE VIEW PlaylistCopy AS SELECT * FROM List", {}), Ok);
    EXPECT_EQ(Schema::createTableIfMissing(*connection, "List"), Ok);
    EXPECT_TRUE(connection->isViewAvailable("PlaylistCopy"));
}

TEST_F(Connection, CreateTableTextFromColumns)
{
    auto connection = open(":memory:");
    ValuePrimaryKey<int> id("T", "id", false, true, false, false);
    Value<std::string> pathColumn("T", "path", true, true);
    Value<long long> size("T", "size");
    Value<std::string> other("T", "other", false, true);
    ASSERT_EQ(connection->createTableWithColumnsAndIndexes("T", { &id, &pathColumn, &size, &other }), Ok);
    EXPECT_EQ(scalar<std::string>(*connection, "SELECT sql FROM sqlite_master WHERE name = 'T'"),
        "CREATE TABLE T ( [id] INTEGER, [path] TEXT, [size] INTEGER, [other] TEXT, PRIMARY KEY ( [id] ) , UNIQUE "
        "([path],[other]))");
    EXPECT_EQ(scalar<int>(*connection, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'index_T_path'"), 1);
}

TEST(ConnectionText, EscapingForLike)
{
    struct Case {
        std::string text;
        std::string escaped;
        char escape;
    };
    const std::string allCandidates = DatabaseConnectionSqlite::kPossibleEscapingCharacters;
    const std::vector<Case> cases = {
        { "50%", "50\\%", '\\' },
        { "a\\b%", "a\\b!%", '!' },
        { "plain\\text", "plain\\text", '\0' },
        { "under_score", "under\\_score", '\\' },
        { allCandidates + "%",
            [&] {
                std::string expected;
                for (char c : allCandidates)
                    expected += c == 'z' ? std::string("zz") : std::string(1, c);
                return expected + "z%";
            }(),
            'z' },
    };
    for (const Case& c : cases) {
        char escape = 'x';
        EXPECT_EQ(DatabaseConnectionSqlite::escapeSqlite(c.text, escape), c.escaped) << c.text;
        EXPECT_EQ(escape, c.escape) << c.text;
    }
}

TEST_F(Connection, EscapedPatternsMatchLiterallyWithBoundEscape)
{
    auto connection = open(":memory:");
    ASSERT_EQ(connection->executeQueryWithBindingsNoResult("CREATE TABLE W (t TEXT)", {}), Ok);
    for (const char* text : { "100% pure", "100 pure", "a_b", "axb" })
        ASSERT_EQ(connection->executeQueryWithBindingsNoResult("INSERT INTO W VALUES (?)", { std::string(text) }), Ok);
    for (const auto& [word, expected] :
        std::vector<std::pair<std::string, int>> { { "100%", 1 }, { "a_b", 1 }, { "pure", 2 } }) {
        char escape = 0;
        const std::string escaped = connection->escapeWildcardsForLike(word, escape);
        std::shared_ptr<StatementInterface> statement;
        const std::string query = std::string("SELECT COUNT(*) FROM W WHERE t LIKE ?") + (escape ? " ESCAPE ?" : "");
        ASSERT_EQ(connection->prepareStatement(query, statement), Ok);
        std::vector<ColumnValue> values
            = { connection->getWildcardString() + escaped + connection->getWildcardString() };
        if (escape)
            values.push_back(std::string(1, escape));
        ASSERT_EQ(statement->bindValues(values), Ok);
        ASSERT_EQ(statement->executeForNextResult(), Ok);
        int count = 0;
        ASSERT_EQ(statement->getResult(0, count), Ok);
        EXPECT_EQ(count, expected) << word;
    }
}

TEST_F(Connection, DateTextsAreFormattedWithBoundFormats)
{
    auto connection = open(":memory:");
    EXPECT_EQ(connection->concatenateStrings({ "a", "b" }, true), "? || ?");
    EXPECT_EQ(connection->concatenateStrings({ "t.x", "t.y" }, false), "t.x || t.y");
    EXPECT_EQ(connection->concatenateStrings({}, true), "");
    EXPECT_EQ(connection->getQueryStringForDateFormatingForSortingOpening() + "0"
            + connection->getQueryStringForDateFormatingForSortingClosing(),
        "strftime('%Y%m%d', datetime(0, 'unixepoch', 'localtime'))");

    std::string text;
    ASSERT_EQ(connection->transformSizeTToDateWithTimeString(0, text), Ok);
    const QDateTime epoch = QDateTime::fromSecsSinceEpoch(0).toLocalTime();
    EXPECT_EQ(QString::fromStdString(text), epoch.toString("dd/MM/yyyy HH:mm"));
}

} // namespace

TEST_F(Connection, FailedCommitIsReportedAndRolledBack)
{
    auto connection = open(path("m.db"));
    ASSERT_EQ(connection->executeQueryWithBindingsNoResult("CREATE TABLE P ( id INTEGER PRIMARY KEY )", {}), Ok);
    ASSERT_EQ(
        connection->executeQueryWithBindingsNoResult(
            "CREATE TABLE C ( id INTEGER PRIMARY KEY, p INTEGER REFERENCES P ( id ) DEFERRABLE INITIALLY DEFERRED )",
            {}),
        Ok);
    ASSERT_EQ(connection->beginTransaction(), Ok);
    ASSERT_EQ(connection->executeQueryWithBindingsNoResult("INSERT INTO C VALUES ( 1, 99 )", {}), Ok);

    // The deferred key is checked at the commit, which SQLite refuses while
    // keeping its transaction open: the failure is reported and nothing is
    // left pending on the connection.
    EXPECT_EQ(connection->endTransaction(), ConstraintViolation);
    EXPECT_FALSE(connection->isInTransaction());
    EXPECT_EQ(scalar<int>(*connection, "SELECT COUNT(*) FROM C"), 0);
    EXPECT_EQ(connection->beginTransaction(), Ok);
    EXPECT_EQ(connection->endTransaction(), Ok);
}

TEST_F(Connection, ReleaseRollsBackAnOpenTransactionEvenWithAStatementStillHeld)
{
    const std::string file = path("m.db");
    auto connection = open(file);
    std::shared_ptr<StatementInterface> held;
    ASSERT_EQ(connection->prepareStatement("SELECT 1", held), Ok);
    ASSERT_EQ(connection->beginTransaction(), Ok);
    ASSERT_EQ(connection->executeQueryWithBindingsNoResult("CREATE TABLE Unfinished ( a INTEGER )", {}), Ok);

    EXPECT_EQ(connection->releaseDatabaseConnection(), Ok);
    EXPECT_FALSE(connection->isInTransaction());

    // Another writer gets the file at once, and the unfinished work is gone.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open_v2(file.c_str(), &other, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(other);
    EXPECT_EQ(sqlite3_exec(other, "SELECT * FROM Unfinished", nullptr, nullptr, nullptr), SQLITE_ERROR);
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
}

TEST_F(Connection, IndexThatCannotBePreparedIsReportedAsFailure)
{
    auto connection = open(":memory:");
    Value<std::string> missing("NoSuchTable", "path", true, false);
    EXPECT_EQ(connection->createIndexesForColumns({ &missing }), IndexCreationFailed);
}

// Whole rows read with getResults, into buffers kept from row to row, hold
// what getResult reads column by column: a NULL stays blank, a 0 is a 0.
TEST_F(Connection, WholeRowsReadAsGetResultReadsEachColumn)
{
    auto connection = open(":memory:");
    ASSERT_EQ(connection->executeQueryWithBindingsNoResult("CREATE TABLE R (n INTEGER, t TEXT, m INTEGER)", {}), Ok);
    ASSERT_EQ(connection->executeQueryWithBindingsNoResult("INSERT INTO R VALUES (0, 'a', NULL), (NULL, NULL, 0), "
                                                           "(-1, '', 9223372036854775807), ('12', 'b', "
                                                           "-9223372036854775808), (2.5, 'c', 'x')",
                  {}),
        Ok);
    std::shared_ptr<StatementInterface> statement;
    ASSERT_EQ(connection->prepareStatement("SELECT n, t, m FROM R ORDER BY rowid", statement), Ok);
    const ValueType types[] = { Integer64, Text, Integer64 };
    ColumnValue row[3] = { std::string("left from before"), 5LL, std::monostate {} };
    int rows = 0;
    while (statement->executeForNextResult() == Ok) {
        ++rows;
        ASSERT_EQ(statement->getResults(types, 3, 0, row), Ok);
        for (int column = 0; column < 3; ++column) {
            ColumnValue alone;
            ASSERT_EQ(statement->getResult(types[column], column, alone), Ok);
            EXPECT_EQ(row[column], alone) << "row " << rows << ", column " << column;
        }
    }
    EXPECT_EQ(rows, 5);
    EXPECT_EQ(row[0], ColumnValue(2LL));
    EXPECT_EQ(row[2], ColumnValue(0LL));
}

TEST_F(Connection, AColumnTheRowDoesNotHaveIsAFailureNotNull)
{
    auto connection = open(":memory:");
    std::shared_ptr<StatementInterface> statement;
    ASSERT_EQ(connection->prepareStatement("SELECT 7, 'seven'", statement), Ok);
    ASSERT_EQ(statement->executeForNextResult(), Ok);
    int number = 0;
    EXPECT_EQ(statement->getResult(0, number), Ok);
    EXPECT_EQ(number, 7);
    EXPECT_EQ(statement->getResult(2, number), InvalidValue);
    EXPECT_EQ(statement->getResult(-1, number), InvalidValue);
    const ValueType types[] = { Integer, Text };
    ColumnValue row[2];
    EXPECT_EQ(statement->getResults(types, 2, 0, row), Ok);
    EXPECT_EQ(std::get<std::string>(row[1]), "seven");
    EXPECT_EQ(statement->getResults(types, 2, 1, row), InvalidValue);
    EXPECT_EQ(statement->getResults(types, 2, -1, row), InvalidValue);
}
