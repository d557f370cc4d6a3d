// Library files from elsewhere (drives, network shares): their schema must be
// the program's, every statement on them is bounded in work and in the size
// of what it reads, and the computer's own libraries stay unbounded.
#include "librarytestsupport.h"

#include "librarian/multipledatabaseconnection.h"
#include "librarian/schemacheck.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

using namespace librarian;
using librariantest::sqliteCli;

namespace
{

QByteArray hash(const QString& file)
{
    QFile f(file);
    f.open(QIODevice::ReadOnly);
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

class ForeignLibrary : public librariantest::LibraryTest
{
protected:
    // A library in `folder`, from elsewhere when `bounds` are given.
    std::shared_ptr<Database> libraryIn(const char* folder, const std::optional<ForeignFileBounds>& bounds)
    {
        return Database::create(log.callback(), path(folder), fileSystem, true,
            DatabaseConnectionInterface::kConnectionTypeSqlite, NormalDatabase, nullptr, bounds);
    }

    // A library made by the program in "drive", then changed with the sqlite3 tool.
    QString madeThenChanged(const QString& sql, const char* file = "m.db")
    {
        {
            auto made = libraryIn("drive", std::nullopt);
            EXPECT_TRUE(made->areDatabasesAvailable());
        }
        const QString db = QString::fromStdString(path("drive/") + file);
        const QString output = sqliteCli(db, sql);
        EXPECT_TRUE(output.isEmpty()) << output.toStdString();
        return db;
    }

    // Opening the meta-data file of "drive" as a library from elsewhere.
    std::shared_ptr<DatabaseConnectionInterface> openForeign(
        const ForeignFileBounds& bounds = {}, EDatabaseSchemaType schema = MetaDataSchema)
    {
        foreign = libraryIn("drive", bounds);
        return schema == MetaDataSchema ? foreign->getDatabaseConnectionMetaData()
                                        : foreign->getDatabaseConnectionPerformanceData();
    }

    // Opening is refused naming `words`, and the folder holds the same files
    // with the same bytes as before.
    void expectRefusedUntouched(const QString& file, const std::string& words)
    {
        const QByteArray before = hash(file);
        const QStringList files = QDir(QString::fromStdString(path("drive"))).entryList(QDir::Files);
        const bool performance = file.endsWith("p.db");
        EXPECT_EQ(openForeign({}, performance ? PerformanceDataSchema : MetaDataSchema), nullptr);
        EXPECT_TRUE(log.contains(words)) << words;
        EXPECT_TRUE(log.contains(file.toStdString())) << file.toStdString();
        EXPECT_EQ(hash(file), before);
        EXPECT_EQ(QDir(QString::fromStdString(path("drive"))).entryList(QDir::Files), files);
    }

    std::shared_ptr<Database> foreign;
};

TEST(SchemaCheckText, SpacingAsideQuotedTextsAndNamesAsWritten)
{
    const struct {
        const char* sql;
        const char* expected;
    } cases[] = {
        { "CREATE  TABLE t (\n  a INTEGER ,\tb )", "CREATE TABLE t(a INTEGER,b)" },
        { "SELECT 'two  spaces'  ,  [my  name] , \"x  y\"", "SELECT'two  spaces',[my  name],\"x  y\"" },
        { "SELECT 'it''s  here' AS  x", "SELECT'it''s  here'AS x" },
        { "  WHEN a=1 THEN b END  ", "WHEN a=1 THEN b END" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(SchemaCheck::withoutSpacing(c.sql), c.expected) << c.sql;
    // Words never run together.
    EXPECT_NE(SchemaCheck::withoutSpacing("SELECT a FROM b"), SchemaCheck::withoutSpacing("SELECT aFROM b"));
}

TEST_F(ForeignLibrary, LibrariesTheProgramMadePass)
{
    madeThenChanged("");
    for (EDatabaseSchemaType schema : { MetaDataSchema, PerformanceDataSchema }) {
        auto connection = openForeign({}, schema);
        ASSERT_NE(connection, nullptr) << schema;
        EXPECT_EQ(connection->getUuid().size(), 36u);
    }
    // Objects it does not have are no reason: they run nothing.
    madeThenChanged("DROP INDEX index_Track_filename;");
    EXPECT_NE(openForeign(), nullptr);
    // Its own SQL laid out differently is still its own.
    const QString db = QString::fromStdString(path("drive/m.db"));
    const QString trigger = sqliteCli(db, "SELECT name FROM sqlite_master WHERE type = 'trigger' LIMIT 1");
    ASSERT_FALSE(trigger.isEmpty());
    const QString sql = sqliteCli(db, "SELECT sql FROM sqlite_master WHERE name = '" + trigger + "'");
    QString spaced = sql;
    spaced.replace(" BEGIN", "\nBEGIN\n    ").replace(" END", "\n END");
    ASSERT_NE(spaced, sql);
    sqliteCli(db, "DROP TRIGGER " + trigger + "; " + spaced + ";");
    ASSERT_EQ(sqliteCli(db, "SELECT sql FROM sqlite_master WHERE name = '" + trigger + "'"), spaced);
    EXPECT_NE(openForeign(), nullptr);
}

TEST_F(ForeignLibrary, AnythingElseRefusesTheFileUntouchedAndNamesTheObject)
{
    const struct {
        const char* what;
        const char* sql;
        const char* file;
        const char* words;
    } cases[] = {
        { "a trigger counting for ever on Information",
            "CREATE TRIGGER b7 AFTER UPDATE ON Information BEGIN WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL "
            "SELECT x+1 FROM c) SELECT max(x) FROM c; END;",
            "m.db", "unexpected trigger b7" },
        { "a trigger counting for ever on deleting tracks",
            "CREATE TRIGGER d9 AFTER DELETE ON Track BEGIN WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL "
            "SELECT x+1 FROM c) SELECT max(x) FROM c; END;",
            "m.db", "unexpected trigger d9" },
        { "a trigger refusing deletions",
            "CREATE TRIGGER t BEFORE DELETE ON Track BEGIN SELECT RAISE(ABORT, 'refused'); END;", "m.db",
            "unexpected trigger t" },
        { "an extra view", "CREATE VIEW Extra AS SELECT * FROM Track;", "m.db", "unexpected view Extra" },
        { "an extra index", "CREATE INDEX Extra ON Track (path || filename);", "m.db", "unexpected index Extra" },
        { "an extra table in the performance file", "CREATE TABLE Extra (x);", "p.db", "unexpected table Extra" },
        { "statistics that steer the query planner", "ANALYZE;", "m.db", "unexpected table sqlite_stat1" },
        { "an extra column", "ALTER TABLE Track ADD COLUMN extra INTEGER;", "m.db",
            "table Track differs from the program's" },
        { "a generated column", "ALTER TABLE Track ADD COLUMN g AS (id * 2);", "m.db",
            "table Track differs from the program's" },
        { "a foreign key the program lacks",
            "ALTER TABLE PerformanceData ADD COLUMN other INTEGER REFERENCES PerformanceData(id);", "p.db",
            "table PerformanceData differs from the program's" },
        { "a view in place of a table",
            "DROP TABLE ListParentList; CREATE VIEW ListParentList AS SELECT 1 AS listOriginId;", "m.db",
            "ListParentList is a view" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QDir(QString::fromStdString(path("drive"))).removeRecursively();
        expectRefusedUntouched(madeThenChanged(c.sql, c.file), c.words);
    }
}

// A file at the program's version without one of the program's tables would
// open and then fail every read of it: it is refused untouched, naming the
// table.
TEST_F(ForeignLibrary, AMissingTableRefusesTheFileUntouchedAndNamesTheTable)
{
    const struct {
        const char* table;
        const char* file;
    } cases[] = {
        { "Track", "m.db" },
        { "MetaDataInteger", "m.db" },
        { "ListTrackList", "m.db" },
        { "PerformanceData", "p.db" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.table);
        QDir(QString::fromStdString(path("drive"))).removeRecursively();
        expectRefusedUntouched(madeThenChanged(QString("DROP TABLE %1;").arg(c.table), c.file),
            std::string("table ") + c.table + " is missing");
    }
}

// A column is the program's only with the type and default the program
// gives it, or those the chain gives it when a step adds it to a file: a
// default is SQL the file would run on every insert that leaves it out.
TEST_F(ForeignLibrary, ColumnsAreHeldToTheirTypeAndDefault)
{
    const struct {
        const char* what;
        const char* table;
        const char* from;
        const char* to;
        const char* file;
        bool opens;
    } cases[] = {
        { "another type", "Track", "[bpm] INTEGER", "[bpm] TEXT", "m.db", false },
        { "no type", "Track", "[bpm] INTEGER", "[bpm]", "m.db", false },
        { "a default that calls a function", "Track", "[bpm] INTEGER", "[bpm] INTEGER DEFAULT (abs(-1))", "m.db",
            false },
        { "a plain default", "Track", "[playOrder] INTEGER", "[playOrder] INTEGER DEFAULT 0", "m.db", false },
        { "a default in the performance file", "PerformanceData", "[hasTraktorValues] NUMERIC",
            "[hasTraktorValues] NUMERIC DEFAULT (random())", "p.db", false },
        { "a chain column with another default", "List", "[ordering] INTEGER", "[ordering] DEFAULT [7]", "m.db",
            false },
        { "a chain column with a type and its default", "List", "[ordering] INTEGER", "[ordering] TEXT DEFAULT [0]",
            "m.db", false },
        { "the chain's form on another column", "Track", "[year] INTEGER", "[year] DEFAULT [0]", "m.db", false },
        { "the list order as the chain adds it", "List", "[ordering] INTEGER", "[ordering] DEFAULT [0]", "m.db", true },
        { "the list path as the chain adds it", "List", "[path] TEXT", "[path] DEFAULT []", "m.db", true },
        { "the import key as the chain adds it", "Track", "[pdbImportKey] INTEGER", "[pdbImportKey] DEFAULT [0]",
            "m.db", true },
        { "a flag of the performance file as the chain adds it", "PerformanceData", "[hasSeratoValues] NUMERIC",
            "[hasSeratoValues] DEFAULT [0]", "p.db", true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QDir(QString::fromStdString(path("drive"))).removeRecursively();
        // The one table's SQL rewritten in place (the changed count is shown unless it is 1).
        const QString db = madeThenChanged(QString("PRAGMA writable_schema = ON; UPDATE sqlite_master SET sql = "
                                                   "replace(sql, '%1', '%2') WHERE name = '%3'; "
                                                   "SELECT NULLIF(changes(), 1); PRAGMA writable_schema = OFF;")
                                               .arg(c.from, c.to, c.table),
            c.file);
        ASSERT_TRUE(
            sqliteCli(db, QString("SELECT sql FROM sqlite_master WHERE name = '%1'").arg(c.table)).contains(c.to));
        if (c.opens) {
            EXPECT_NE(openForeign({}, std::string(c.file) == "p.db" ? PerformanceDataSchema : MetaDataSchema), nullptr);
            continue;
        }
        expectRefusedUntouched(db, std::string("table ") + c.table + " differs from the program's");
    }
}

TEST_F(ForeignLibrary, OneOfTheProgramsTriggersWithAnotherBodyIsRefused)
{
    const QString db = madeThenChanged("");
    const QString trigger = sqliteCli(db, "SELECT name FROM sqlite_master WHERE type = 'trigger' LIMIT 1");
    QString sql = sqliteCli(db, "SELECT sql FROM sqlite_master WHERE name = '" + trigger + "'");
    const int end = sql.lastIndexOf("END");
    ASSERT_GT(end, 0) << sql.toStdString();
    sql.insert(end, "SELECT RAISE(ABORT, 'refused'); ");
    sqliteCli(db, "DROP TRIGGER " + trigger + "; " + sql + ";");
    expectRefusedUntouched(db, "trigger " + trigger.toStdString() + " differs from the program's");
}

TEST_F(ForeignLibrary, AVersionWithoutItsLayoutMayNotRunSqlOfItsOwn)
{
    // A version no program wrote (1.6.1): its tables and indexes are its
    // own, but no view or trigger other than the program's.
    madeThenChanged("UPDATE Information SET schemaVersionMinor = 6, schemaVersionPatch = 1;"
                    "CREATE TABLE Playlist (id, title); CREATE INDEX PlaylistTitle ON Playlist (title);");
    EXPECT_NE(openForeign(), nullptr);
    foreign.reset();
    sqliteCli(QString::fromStdString(path("drive/m.db")),
        "CREATE TRIGGER b7 AFTER UPDATE ON Information BEGIN SELECT 1; END;");
    expectRefusedUntouched(QString::fromStdString(path("drive/m.db")), "unexpected trigger b7");
}

TEST_F(ForeignLibrary, TheComputersOwnLibraryIsNotHeldToTheSchema)
{
    madeThenChanged("CREATE INDEX Extra ON Track (path || filename);");
    auto own = libraryIn("drive", std::nullopt);
    EXPECT_NE(own->getDatabaseConnectionMetaData(), nullptr);
}

// A library from elsewhere with 60 tracks: a three-way join of them runs
// 216 000 rows, far beyond a bound of 100 000 steps.
class BoundedStatements : public ForeignLibrary
{
protected:
    void SetUp() override
    {
        madeThenChanged("INSERT INTO Track (id, path, filename, trackType, isExternalTrack) "
                        "WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < 60) "
                        "SELECT i, 'a' || i || '.mp3', 'a' || i || '.mp3', 1, 0 FROM c;");
    }

    template <typename Connection> static EErrorCode run(Connection& connection, const std::string& sql)
    {
        std::shared_ptr<StatementInterface> statement;
        const EErrorCode prepared = connection.prepareStatement(sql, statement);
        if (prepared != Ok)
            return prepared;
        return statement->executeForNextResult();
    }

    static constexpr const char* kJoin = "SELECT COUNT(*) FROM Track a, Track b, Track c";
};

TEST_F(BoundedStatements, AStepBeyondTheWorkBoundFailsAndSaysSo)
{
    ForeignFileBounds steps;
    steps.statementSteps = 100'000;
    ForeignFileBounds time;
    time.statementTime = std::chrono::milliseconds(0);
    for (const ForeignFileBounds& bounds : { steps, time }) {
        auto connection = openForeign(bounds);
        ASSERT_NE(connection, nullptr);
        EXPECT_EQ(run(*connection, "SELECT COUNT(*) FROM Track"), Ok) << "a small statement runs";
        EXPECT_EQ(run(*connection, kJoin), BoundsExceeded);
        EXPECT_TRUE(log.contains("takes too much work"));
        EXPECT_EQ(run(*connection, "SELECT COUNT(*) FROM Track"), Ok) << "each step has its own budget";
    }
    // The default bounds are far above it, and the computer's own library is unbounded.
    EXPECT_EQ(run(*openForeign(), kJoin), Ok);
    auto own = libraryIn("drive", std::nullopt);
    EXPECT_EQ(run(*own->getDatabaseConnectionMetaData(), kJoin), Ok);
}

TEST_F(BoundedStatements, ValuesLongerThanTheBoundsAreRefusedOrDamaged)
{
    const QString db = QString::fromStdString(path("drive/m.db"));
    sqliteCli(db,
        "INSERT INTO MetaData VALUES (1, 1, printf('%.*c', 100000, 'a'));"
        "INSERT INTO MetaData VALUES (2, 1, printf('%.*c', 3000000, 'b'));"
        "INSERT INTO MetaData VALUES (3, 1, 'short');");
    ForeignFileBounds bounds;
    bounds.maxValueLength = 1 << 20;
    auto connection = openForeign(bounds);
    ASSERT_NE(connection, nullptr);
    const auto read = [&](int id, std::string& text) {
        std::shared_ptr<StatementInterface> statement;
        EXPECT_EQ(
            connection->prepareStatement("SELECT text FROM MetaData WHERE id = " + std::to_string(id), statement), Ok);
        const EErrorCode stepped = statement->executeForNextResult();
        return stepped == Ok ? statement->getResult(0, text) : stepped;
    };
    std::string text;
    EXPECT_EQ(read(3, text), Ok);
    EXPECT_EQ(text, "short");
    EXPECT_EQ(read(1, text), NoMoreRows) << "a damaged row is passed over";
    EXPECT_TRUE(log.contains("Passing over damaged rows of the library " + path("drive")
        + ": the first is a row of MetaData in " + path("drive/m.db")));
    EXPECT_EQ(read(2, text), BoundsExceeded);
    EXPECT_TRUE(log.contains("meets a value longer than 1048576 bytes"));

    // The computer's own library reads them as they are.
    auto own = libraryIn("drive", std::nullopt);
    std::shared_ptr<StatementInterface> statement;
    ASSERT_EQ(
        own->getDatabaseConnectionMetaData()->prepareStatement("SELECT text FROM MetaData ORDER BY id", statement), Ok);
    for (std::size_t length : { 100000u, 3000000u, 5u }) {
        ASSERT_EQ(statement->executeForNextResult(), Ok);
        ASSERT_EQ(statement->getResult(0, text), Ok);
        EXPECT_EQ(text.size(), length);
    }
}

TEST_F(BoundedStatements, ComputedColumnsAreMeasuredWhenTheyHoldTexts)
{
    sqliteCli(QString::fromStdString(path("drive/m.db")),
        "INSERT INTO MetaData VALUES (1, 1, printf('%.*c', 100000, 'a')); INSERT INTO MetaData VALUES (2, 1, 'b');");
    auto connection = openForeign();
    ASSERT_NE(connection, nullptr);
    // Computed columns have no declared type: a long text there is still a
    // damaged row, and the numbers beside it read as numbers.
    std::shared_ptr<StatementInterface> statement;
    ASSERT_EQ(connection->prepareStatement(
                  "SELECT id * 10, text || '', id = 2 FROM MetaData WHERE type = 1 ORDER BY id", statement),
        Ok);
    ASSERT_EQ(statement->executeForNextResult(), Ok);
    long long number = 0;
    std::string text;
    bool second = false;
    EXPECT_EQ(statement->getResult(0, number), Ok);
    EXPECT_EQ(statement->getResult(1, text), Ok);
    EXPECT_EQ(statement->getResult(2, second), Ok);
    EXPECT_EQ(number, 20);
    EXPECT_EQ(text, "b");
    EXPECT_TRUE(second);
    EXPECT_EQ(statement->executeForNextResult(), NoMoreRows) << "the long text's row was passed over";
}

TEST_F(BoundedStatements, AConnectionOverSeveralLibrariesIsBoundedOnceOneIsForeign)
{
    sqliteCli(QString::fromStdString(path("drive/m.db")),
        "INSERT INTO MetaData VALUES (1, 1, printf('%.*c', 100000, 'a')); INSERT INTO MetaData VALUES (2, 1, 'b');");
    auto own = libraryIn("own", std::nullopt);
    ASSERT_TRUE(own->areDatabasesAvailable());
    sqliteCli(QString::fromStdString(path("own/m.db")),
        "INSERT INTO Track (id, path, filename, trackType, isExternalTrack) VALUES (1, 'x.mp3', 'x.mp3', 1, 0);"
        "INSERT INTO MetaData VALUES (1, 1, 'own');");
    ForeignFileBounds bounds;
    bounds.statementSteps = 100'000;
    foreign = libraryIn("drive", bounds);
    ASSERT_TRUE(foreign->areDatabasesAvailable());

    MultipleDatabaseConnectionSqlite multiple(log.callback(), MetaDataSchema);
    ASSERT_EQ(multiple.attachDatabase(own), Ok);
    const std::string join = "SELECT COUNT(*) FROM Track a, Track b, Track c, Track d, Track e, Track f";
    EXPECT_EQ(run(multiple, join), Ok) << "unbounded while only the computer's own library is attached";
    ASSERT_EQ(multiple.attachDatabase(foreign), Ok);
    const std::string alias = multiple.getDatabaseAliasForDatabase(1);
    ASSERT_FALSE(alias.empty());

    // Both parts of a query over both files: the damaged row is passed over
    // and told to the library from elsewhere.
    std::shared_ptr<StatementInterface> statement;
    ASSERT_EQ(
        multiple.prepareStatement(
            "SELECT text FROM main.MetaData UNION ALL SELECT text FROM " + alias + ".MetaData ORDER BY 1", statement),
        Ok);
    std::vector<std::string> texts;
    for (std::string text; statement->executeForNextResult() == Ok && statement->getResult(0, text) == Ok;)
        texts.push_back(text);
    EXPECT_EQ(texts, (std::vector<std::string> { "b", "own" }));
    EXPECT_EQ(foreign->getNumberOfDamagedRowsPassedOver(), 1u);
    EXPECT_EQ(own->getNumberOfDamagedRowsPassedOver(), 0u);

    // Once the library from elsewhere is attached, the connection's
    // statements are bounded, and only that library is dropped.
    EXPECT_EQ(run(multiple, "SELECT COUNT(*) FROM " + alias + ".Track a, " + alias + ".Track b, " + alias + ".Track c"),
        BoundsExceeded);
    EXPECT_TRUE(log.contains("Dropping the library of " + path("drive/m.db")));
    EXPECT_FALSE(log.contains("Dropping the library of " + path("own/m.db")));
}

} // namespace
