// The schema alteration helper on a real library file: the statements it
// builds, what it refuses, and its edge cases.
#include "../librariantestsupport.h"

#include "librarian/databaseconnectionsqlite.h"
#include "librarian/migration/databasealterationhelper.h"
#include "librarian/statementinterface.h"
#include "librarian/value.h"

#include <QFile>
#include <QProcess>

#include <clocale>
#include <stdexcept>

namespace
{

using namespace librarian;

class AlterationHelper : public librariantest::StorageTest
{
protected:
    void SetUp() override
    {
        connection = open(path("m.db"));
        ASSERT_TRUE(connection);
        ASSERT_EQ(connection->getDatabaseAlterationHelper(interfaceHelper), Ok);
        ASSERT_TRUE(interfaceHelper);
        run("CREATE TABLE Sample (id INTEGER, rating INTEGER)");
        run("INSERT INTO Sample (id, rating) VALUES (1, 5)");
    }
    void run(const std::string& sql) { ASSERT_EQ(executeSimple(sql, *connection), Ok) << sql; }
    std::string sqlOf(const std::string& name)
    {
        return librariantest::sqliteCli(QString::fromStdString(path("m.db")),
            QString::fromStdString("SELECT sql FROM sqlite_master WHERE name = '" + name + "'"))
            .toStdString();
    }
    std::string query(const std::string& sql)
    {
        return librariantest::sqliteCli(QString::fromStdString(path("m.db")), QString::fromStdString(sql))
            .toStdString();
    }
    bool has(const std::string& table, const std::string& column)
    {
        bool found = false;
        EXPECT_EQ(helper().hasColumn(table, column, found), Ok);
        return found;
    }
    DatabaseAlterationHelperSqlite& helper() { return static_cast<DatabaseAlterationHelperSqlite&>(*interfaceHelper); }

    std::unique_ptr<DatabaseConnectionSqlite> connection;
    std::shared_ptr<DatabaseAlterationHelperInterface> interfaceHelper;
};

TEST_F(AlterationHelper, ColumnsAreAddedWithTheirTypeIndexOrDefault)
{
    EXPECT_EQ(helper().addColumn("Sample", "title", Text), Ok);
    EXPECT_EQ(helper().addColumn("Sample", "count", Integer64), Ok);
    EXPECT_EQ(helper().addColumn("Sample", "plain", true), Ok);
    EXPECT_EQ(helper().addColumn("Sample", "ratio", ColumnValue(1.5), false), Ok);
    EXPECT_EQ(helper().addColumn("Sample", "bytes", ColumnValue(Bytes { 1, 2, 3 }), false), Ok);
    EXPECT_EQ(helper().addColumn("Sample", "ordering", ColumnValue(0), false), Ok);
    EXPECT_EQ(sqlOf("Sample"),
        "CREATE TABLE Sample (id INTEGER, rating INTEGER, [title] TEXT, [count] INTEGER, [plain], [ratio] DEFAULT "
        "[1.500000], [bytes] DEFAULT [123], [ordering] DEFAULT [0])");
    EXPECT_EQ(sqlOf("index_Sample_plain"), "CREATE INDEX index_Sample_plain ON Sample ( plain )");
    // Every default made this way is stored as text.
    EXPECT_EQ(query("SELECT typeof(ratio) || ':' || ratio || ':' || bytes || ':' || typeof(ordering) FROM Sample"),
        "text:1.500000:123:text");
}

TEST_F(AlterationHelper, DefaultsIgnoreTheLocale)
{
    // A German number format, compiled into the test's folder when the
    // system has none installed.
    const char* const german = "de_DE.UTF-8";
    const std::string saved = std::setlocale(LC_NUMERIC, nullptr);
    if (!std::setlocale(LC_NUMERIC, german)) {
        QProcess localedef;
        localedef.start("localedef", { "-i", "de_DE", "-f", "UTF-8", dir.path() + "/de_DE.UTF-8" });
        if (!localedef.waitForFinished(60000) || !QFile::exists(dir.path() + "/de_DE.UTF-8"))
            GTEST_SKIP() << "no German locale can be had (localedef and the de_DE source are needed)";
        qputenv("LOCPATH", dir.path().toLocal8Bit());
        ASSERT_TRUE(std::setlocale(LC_NUMERIC, german));
    }
    // The locale is in force: the standard conversion writes a comma.
    EXPECT_EQ(std::to_string(1.5), "1,500000");
    EXPECT_EQ(DatabaseAlterationHelperSqlite::defaultValueText(ColumnValue(1.5)), "1.500000");
    EXPECT_EQ(DatabaseAlterationHelperSqlite::defaultValueText(ColumnValue(0.0f)), "0.000000");
    EXPECT_EQ(DatabaseAlterationHelperSqlite::defaultValueText(ColumnValue(-2.25)), "-2.250000");
    EXPECT_EQ(helper().addColumn("Sample", "ratio", ColumnValue(1.5), false), Ok);
    std::setlocale(LC_NUMERIC, saved.c_str());
    qunsetenv("LOCPATH");
    EXPECT_EQ(query("SELECT ratio FROM Sample"), "1.500000");
}

TEST_F(AlterationHelper, DefaultTextsOfEveryKind)
{
    struct Case {
        ColumnValue value;
        const char* text;
    };
    const Case cases[] = { { ColumnValue(-7), "-7" }, { ColumnValue(1LL << 40), "1099511627776" },
        { ColumnValue(std::string("abc")), "abc" }, { ColumnValue(true), "1" }, { ColumnValue(false), "0" },
        { ColumnValue(Bytes { 1, 23 }), "123" }, { ColumnValue(Bytes {}), "" }, { ColumnValue(std::monostate()), "" } };
    for (const Case& c : cases)
        EXPECT_EQ(DatabaseAlterationHelperSqlite::defaultValueText(c.value), c.text) << c.text;
}

TEST_F(AlterationHelper, AnExistingColumnIsLeftAloneInEveryForm)
{
    EXPECT_EQ(helper().addColumn("Sample", "rating", Text), Ok);
    EXPECT_EQ(helper().addColumn("Sample", "rating", true), Ok);
    EXPECT_EQ(helper().addColumn("Sample", "rating", ColumnValue(3), true), Ok);
    EXPECT_EQ(sqlOf("Sample"), "CREATE TABLE Sample (id INTEGER, rating INTEGER)");
    EXPECT_EQ(sqlOf("index_Sample_rating"), "");
}

TEST_F(AlterationHelper, UnsupportedTypesThrowBeforeTheColumnIsLookedAt)
{
    for (const ValueType type : { static_cast<ValueType>(0), Double, Float, Boolean, Blob, Date, Time })
        EXPECT_THROW((void)helper().addColumn("Sample", "rating", type), std::logic_error) << type;
}

TEST_F(AlterationHelper, ColumnTestsCountLetterCaseAndRefuseEmptyNames)
{
    EXPECT_TRUE(has("Sample", "rating"));
    EXPECT_FALSE(has("Sample", "Rating"));
    EXPECT_FALSE(has("Missing", "rating"));
    bool found = true;
    EXPECT_EQ(helper().hasColumn("", "rating", found), NoSearchCondition);
    EXPECT_EQ(helper().hasColumn("Sample", "", found), NoSearchCondition);
    EXPECT_TRUE(found);
    EXPECT_EQ(helper().addColumn("Sample", "", true), NoSearchCondition);
}

TEST_F(AlterationHelper, TablesFromTuplesOrColumnValues)
{
    EXPECT_EQ(helper().addTableWithColumns("Made",
                  std::vector<ColumnTuple> { { "a", ColumnValue(0), true, false },
                      { "b", ColumnValue(std::string()), false, true }, { "c", ColumnValue(0.0), false, false },
                      { "d", ColumnValue(false), false, false }, { "e", ColumnValue(Bytes {}), false, false } }),
        Ok);
    EXPECT_EQ(
        sqlOf("Made"), "CREATE TABLE Made ( [a] INTEGER, [b] TEXT, [c] REAL, [d] NUMERIC, [e] BLOB, UNIQUE ([b]))");
    EXPECT_NE(sqlOf("index_Made_a"), "");
    // A tuple without a type: nothing is made.
    EXPECT_EQ(helper().addTableWithColumns("Broken",
                  std::vector<ColumnTuple> {
                      { "a", ColumnValue(0), false, false }, { "b", ColumnValue(std::monostate()), false, false } }),
        ColumnWithoutType);
    EXPECT_EQ(sqlOf("Broken"), "");
    // An existing table stays as it is.
    const Value<int> column("Sample", "other");
    EXPECT_EQ(helper().addTableWithColumns("Sample", std::vector<const ValueBase*> { &column }), TableAlreadyExists);
    EXPECT_EQ(sqlOf("Sample"), "CREATE TABLE Sample (id INTEGER, rating INTEGER)");
}

TEST_F(AlterationHelper, DropsOfMissingObjectsSucceedAndColumnChangesAreRefused)
{
    EXPECT_EQ(helper().removeTable("Nothing"), Ok);
    EXPECT_EQ(helper().removeIndex("Nothing"), Ok);
    EXPECT_EQ(helper().removeView("Nothing"), Ok);
    EXPECT_EQ(helper().removeTrigger("Nothing"), Ok);
    EXPECT_EQ(helper().removeColumn("Sample", "rating"), AlterationNotSupported);
    EXPECT_EQ(helper().changeColumnName("Sample", "rating", "stars"), AlterationNotSupported);
    EXPECT_EQ(helper().removeColumn("", ""), AlterationNotSupported);
    EXPECT_TRUE(has("Sample", "rating"));
}

TEST_F(AlterationHelper, TablesViewsTriggersAndIndexesAreDroppedAndRenamed)
{
    run("CREATE VIEW SampleView AS SELECT id FROM Sample");
    run("CREATE TRIGGER SampleTrigger AFTER INSERT ON Sample BEGIN SELECT 1; END");
    run("CREATE INDEX SampleIndex ON Sample (rating)");
    EXPECT_EQ(helper().removeView("SampleView"), Ok);
    EXPECT_EQ(helper().removeTrigger("SampleTrigger"), Ok);
    EXPECT_EQ(helper().removeIndex("SampleIndex"), Ok);
    EXPECT_EQ(helper().changeTableName("Sample", "Renamed"), Ok);
    const std::string ours
        = "SELECT group_concat(name) FROM sqlite_master WHERE name LIKE 'Sample%' OR name = 'Renamed'";
    EXPECT_EQ(query(ours), "Renamed");
    EXPECT_EQ(helper().removeTable("Renamed"), Ok);
    EXPECT_EQ(query(ours), "");
}

TEST_F(AlterationHelper, RowsAreCopiedWithOrWithoutColumnLists)
{
    run("CREATE TABLE Target (id INTEGER PRIMARY KEY, rating INTEGER)");
    run("INSERT INTO Sample (id, rating) VALUES (2, 7)");
    // Both lists empty: every column, two blanks after the target's name.
    EXPECT_EQ(helper().copyTableData("Sample", "Target", {}, {}, false, "WHERE id = 1"), Ok);
    EXPECT_EQ(
        helper().copyTableData("Sample", "Target", { "id", "rating" }, { "id", "rating" }, true, "WHERE id > 0"), Ok);
    EXPECT_EQ(query("SELECT group_concat(id || '=' || rating) FROM Target"), "1=5,2=7");
    // Without OR IGNORE the duplicate key is a constraint violation.
    EXPECT_EQ(helper().copyTableData("Sample", "Target", {}, {}, false, ""), ConstraintViolation);
}

} // namespace
