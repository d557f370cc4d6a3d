// Library files from elsewhere: their own triggers and views cannot reach the
// program's functions or run without bound, other programs' databases are
// refused, and a refused file is left exactly as it was.
#include "librariantestsupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

using namespace librarian;
using librariantest::sqliteCli;

namespace
{

class HostileFile : public librariantest::StorageTest
{
protected:
    // A library made by the program, then changed with the sqlite3 tool.
    QString library(const QString& sql)
    {
        const std::string file = path("m.db");
        open(file);
        const QString db = QString::fromStdString(file);
        const QString output = sqliteCli(db, sql);
        EXPECT_TRUE(output.isEmpty()) << output.toStdString();
        return db;
    }

    static QByteArray hash(const QString& file)
    {
        QFile f(file);
        f.open(QIODevice::ReadOnly);
        return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
    }

    // Opening `file` is refused as no sound library, and the folder holds the
    // same files with the same bytes as before.
    void expectRefusedUntouched(const QString& file, const char* words)
    {
        const QByteArray before = hash(file);
        const QStringList files = QDir(dir.path()).entryList(QDir::Files);
        try {
            open(file.toStdString());
            ADD_FAILURE() << "the file was opened";
        } catch (const librarian::exception& error) {
            EXPECT_EQ(error.code(), IntegrityCheckFailed) << error.what();
            EXPECT_NE(std::string(error.what()).find(words), std::string::npos) << error.what();
            EXPECT_NE(std::string(error.what()).find(file.toStdString()), std::string::npos) << error.what();
        }
        EXPECT_EQ(hash(file), before);
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), files);
    }

    static int libdb(const QStringList& arguments, QString* output = nullptr)
    {
        return librariantest::runLibdb(arguments, output);
    }
};

TEST_F(HostileFile, ConnectionsDoNotTrustTheFilesSchema)
{
    auto connection = open(path("m.db"));
    EXPECT_EQ(scalar<int>(*connection, "PRAGMA trusted_schema"), 0);
}

TEST_F(HostileFile, OwnTriggerCannotCallRegexp)
{
    // Reached from the Information row that opening writes when it is missing.
    const QString db = library("DELETE FROM Information;"
                               "CREATE TRIGGER hostile AFTER INSERT ON Information BEGIN "
                               "SELECT printf('%.*c', 100000, 'a') REGEXP '(a*)*b'; END;");
    expectRefusedUntouched(db, "unsafe use of REGEXP");
}

TEST_F(HostileFile, LoopingTriggersAndHugeViewsAreStopped)
{
    const struct {
        const char* what;
        const char* sql;
    } cases[] = {
        { "a trigger that inserts for ever",
            "DELETE FROM Information; CREATE TABLE Junk (i);"
            "CREATE TRIGGER hostile AFTER INSERT ON Information BEGIN INSERT INTO Junk "
            "WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c) SELECT i FROM c; END;" },
        { "a view without end",
            "DELETE FROM Information;"
            "CREATE VIEW Endless AS WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c) SELECT i FROM c;"
            "CREATE TRIGGER hostile AFTER INSERT ON Information BEGIN SELECT COUNT(*) FROM Endless; END;" },
        { "a huge cross join",
            "DELETE FROM Information; CREATE TABLE Ten (i); "
            "INSERT INTO Ten VALUES (0), (1), (2), (3), (4), (5), (6), (7), (8), (9);"
            "CREATE VIEW Huge AS SELECT * FROM Ten a, Ten b, Ten c, Ten d, Ten e, Ten f, Ten g, Ten h, Ten i;"
            "CREATE TRIGGER hostile AFTER INSERT ON Information BEGIN SELECT COUNT(*) FROM Huge; END;" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(QString::fromStdString(path("m.db")));
        expectRefusedUntouched(library(c.sql), "too much work");
    }
}

TEST_F(HostileFile, ViewsInPlaceOfTheProgramsTablesAreRefused)
{
    const QString db = library("DROP TABLE ListParentList;"
                               "CREATE VIEW ListParentList AS WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL "
                               "SELECT i + 1 FROM c) SELECT i AS listId FROM c;");
    expectRefusedUntouched(db, "ListParentList is a view");
}

TEST_F(HostileFile, OtherProgramsDatabasesAreRefusedUntouched)
{
    const QString db = QString::fromStdString(path("m.db"));
    sqliteCli(db, "CREATE TABLE notes (text); INSERT INTO notes VALUES ('mine');");
    expectRefusedUntouched(db, "not a library");

    // The tool refuses it too, for both commands.
    const QByteArray before = hash(db);
    QString output;
    EXPECT_EQ(libdb({ "init", dir.path() }, &output), 1);
    EXPECT_TRUE(output.contains("not a library")) << output.toStdString();
    EXPECT_EQ(libdb({ "info", dir.path() }, &output), 1);
    EXPECT_TRUE(output.contains("not a library")) << output.toStdString();
    EXPECT_EQ(hash(db), before);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(path("p.db"))));
}

// The computer's own library without one of the program's tables would open
// and fail every read of it: it is refused untouched, naming the table, and
// the tool says so.
TEST_F(HostileFile, AMissingTableOfTheProgramsIsRefusedNamingIt)
{
    const struct {
        const char* table;
        const char* file;
        EDatabaseSchemaType schema;
    } cases[] = {
        { "Track", "m.db", MetaDataSchema },
        { "ListTrackList", "m.db", MetaDataSchema },
        { "CopiedTrack", "m.db", MetaDataSchema },
        { "PerformanceData", "p.db", PerformanceDataSchema },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.table);
        QDir(dir.path()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(dir.path()));
        ASSERT_EQ(libdb({ "init", dir.path() }), 0);
        const QString db = QString::fromStdString(path(c.file));
        ASSERT_TRUE(sqliteCli(db, QString("DROP TABLE %1;").arg(c.table)).isEmpty());
        const std::string words = std::string("table ") + c.table + " is missing";
        const QByteArray before = hash(db);
        try {
            open(db.toStdString(), c.schema);
            ADD_FAILURE() << "the file was opened";
        } catch (const librarian::exception& error) {
            EXPECT_EQ(error.code(), IntegrityCheckFailed) << error.what();
            EXPECT_NE(std::string(error.what()).find(words), std::string::npos) << error.what();
        }
        QString output;
        EXPECT_EQ(libdb({ "init", dir.path() }, &output), 1);
        EXPECT_TRUE(output.contains(QString::fromStdString(words))) << output.toStdString();
        EXPECT_EQ(hash(db), before);
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList({ "m.db", "p.db" }));
    }
}

TEST_F(HostileFile, InfoOnlyLooks)
{
    // A zero-length file is no library to look at; init makes it one.
    const QString db = QString::fromStdString(path("m.db"));
    const QString performance = QString::fromStdString(path("p.db"));
    QFile(db).open(QIODevice::WriteOnly);
    QString output;
    EXPECT_EQ(libdb({ "info", dir.path() }, &output), 1);
    EXPECT_TRUE(output.contains("not a library")) << output.toStdString();
    EXPECT_EQ(QFile(db).size(), 0);

    ASSERT_EQ(libdb({ "init", dir.path() }, &output), 0) << output.toStdString();
    EXPECT_EQ(sqliteCli(db, "SELECT COUNT(*) FROM Information"), "1");

    // Without its Information row: described as it is, not mended.
    sqliteCli(db, "DELETE FROM Information");
    const QByteArray before = hash(db);
    const QByteArray performanceBefore = hash(performance);
    ASSERT_EQ(libdb({ "info", dir.path() }, &output), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("version: -1.-1.-1")) << output.toStdString();
    EXPECT_TRUE(output.contains("table Information: 0 rows")) << output.toStdString();
    EXPECT_EQ(hash(db), before);
    EXPECT_EQ(hash(performance), performanceBefore);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList({ "m.db", "p.db" }));
}

TEST_F(HostileFile, ReadOnlyConnectionsWriteNothing)
{
    const std::string file = path("m.db");
    open(file);
    const QString db = QString::fromStdString(file);
    const QByteArray before = hash(db);
    {
        auto connection = DatabaseConnectionSqlite::openReadOnly(log.callback(), MetaDataSchema, file);
        EXPECT_EQ(connection->getUuid().size(), 36u);
        EXPECT_EQ(connection->executeQueryWithBindingsNoResult("DELETE FROM Track", {}), ReadOnly);
    }
    EXPECT_EQ(hash(db), before);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList({ "m.db" }));
    EXPECT_THROW(DatabaseConnectionSqlite::openReadOnly(log.callback(), MetaDataSchema, path("missing.db")),
        librarian::exception);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(path("missing.db"))));
}

TEST_F(HostileFile, IntegrityCheckOfAnExpensiveFileIsBounded)
{
    // An index whose expression (4000 cases, swapped in after the index was
    // built from a plain one of the same values) the check evaluates for
    // each of 20000 rows: far beyond the bound for a file of this size.
    QString cases;
    for (int i = 0; i < 4000; ++i)
        cases += QString(" WHEN %1 THEN 0").arg(-1 - i);
    const QString db = library("CREATE TABLE Heavy (x);"
                               "INSERT INTO Heavy WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c "
                               "WHERE i < 20000) SELECT i FROM c;"
                               "CREATE INDEX HeavyX ON Heavy (x + 0);"
                               "PRAGMA writable_schema = ON;"
                               "UPDATE sqlite_master SET sql = 'CREATE INDEX HeavyX ON Heavy ((CASE x"
        + cases + " ELSE x END) + 0)' WHERE name = 'HeavyX';");
    auto connection = open(db.toStdString());
    EXPECT_EQ(connection->checkIntegrity(), IntegrityCheckFailed);
    EXPECT_TRUE(log.contains("takes too much work"));
}

} // namespace
