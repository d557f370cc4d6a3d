// The record mapping on a real file: generated keys, cached statements,
// updates, selects, existence, deletes and the multi-row insert.
#include "librariantestsupport.h"
#include "statementtrace.h"

#include "librarian/mappingclass.h"
#include "librarian/value.h"

#include <sqlite3.h>

using namespace librarian;

namespace
{

// A record of the test table "Song".
class Song : public MappingClass<Song>
{
public:
    static const std::string kTableName;
    static std::vector<ColumnAccessor> initOffsets()
    {
        return { &column<&Song::id>, &column<&Song::title>, &column<&Song::rating>, &column<&Song::played>,
            &column<&Song::cover> };
    }

    ValuePrimaryKey<long long> id { kTableName, "id", true, true, true, false };
    Value<std::string> title { kTableName, "title", true, false };
    ValueNullable<double> rating { kTableName, "rating" };
    Value<bool> played { kTableName, "played" };
    ValueNullable<Bytes> cover { kTableName, "cover" };
};
const std::string Song::kTableName = "Song";

// A record whose key is never generated.
class Tag : public MappingClass<Tag>
{
public:
    static const std::string kTableName;
    static std::vector<ColumnAccessor> initOffsets() { return { &column<&Tag::songId>, &column<&Tag::name> }; }

    ValuePrimaryKey<long long> songId { kTableName, "songId", false, true, false, false };
    Value<std::string> name { kTableName, "name" };
};
const std::string Tag::kTableName = "Tag";

class Mapping : public librariantest::StorageTest
{
protected:
    void SetUp() override
    {
        connection = open(path("m.db"));
        const Song song;
        ASSERT_EQ(connection->createTableWithColumnsAndIndexes(Song::kTableName, song.columns()), Ok);
        ASSERT_EQ(
            connection->executeQueryWithBindingsNoResult(
                "CREATE TABLE Tag (songId INTEGER PRIMARY KEY REFERENCES Song (id) ON DELETE CASCADE, name TEXT)", {}),
            Ok);
    }

    std::shared_ptr<Song> song(const std::string& title, double rating = 0)
    {
        auto record = std::make_shared<Song>();
        record->title.setValue(title);
        if (rating)
            record->rating.setValue(rating);
        return record;
    }

    int count(const std::string& table) { return scalar<int>(*connection, "SELECT COUNT(*) FROM " + table); }

    std::unique_ptr<DatabaseConnectionSqlite> connection;
};

TEST_F(Mapping, SaveGeneratesKeysAndCachesItsStatement)
{
    auto first = song("One");
    ASSERT_EQ(first->save(*connection), Ok);
    EXPECT_EQ(first->id.getValue(), 1);
    EXPECT_FALSE(first->id.isNull());
    EXPECT_FALSE(first->title.hasChanged());
    EXPECT_NE(connection->getStatementFor("Songidtitleratingplayedcover", DatabaseConnectionInterface::StatementSave),
        nullptr);

    ASSERT_EQ(connection->executeQueryWithBindingsNoResult("INSERT INTO Song (id, title) VALUES (41, 'x')", {}), Ok);
    auto second = song("Two");
    ASSERT_EQ(second->save(*connection), Ok);
    EXPECT_EQ(second->id.getValue(), 42);
    EXPECT_EQ(count("Song"), 3);
    EXPECT_EQ(scalar<std::string>(*connection, "SELECT title FROM Song WHERE id = 42"), "Two");
    EXPECT_EQ(scalar<int>(*connection, "SELECT rating IS NULL FROM Song WHERE id = 42"), 1);
}

TEST_F(Mapping, KeyClashNotCausedByAnotherWriterFailsAfterOneRetry)
{
    ASSERT_EQ(connection->executeQueryWithBindingsNoResult("CREATE UNIQUE INDEX unique_title ON Song (title)", {}), Ok);
    ASSERT_EQ(song("Same")->save(*connection), Ok);
    auto clash = song("Same");
    EXPECT_EQ(clash->save(*connection), ConstraintViolation);
    EXPECT_TRUE(clash->title.hasChanged()) << "a failed save keeps the changed flags";
    EXPECT_EQ(count("Song"), 1);
}

TEST_F(Mapping, MissingKeyThatIsNotGeneratedIsRefused)
{
    Tag tag;
    tag.name.setValue("x");
    EXPECT_EQ(tag.save(*connection), PrimaryKeyMissing);
    EXPECT_EQ(count("Tag"), 0);
}

TEST_F(Mapping, UpdateWritesEveryPlainColumn)
{
    auto record = song("Before", 3.5);
    ASSERT_EQ(record->save(*connection), Ok);
    record->title.setValue("After");
    ASSERT_EQ(record->updateByColumns(*connection, { &record->id }), Ok);
    EXPECT_FALSE(record->title.hasChanged());
    EXPECT_EQ(scalar<std::string>(*connection, "SELECT title || '/' || rating FROM Song"), "After/3.5");
}

TEST_F(Mapping, FindAllWhereWithConditionsAndOrdering)
{
    for (const auto& [title, rating] :
        std::vector<std::pair<std::string, double>> { { "a", 1 }, { "b", 4 }, { "c", 5 }, { "d", 2 } })
        ASSERT_EQ(song(title, rating)->save(*connection), Ok);
    const Song scratch;
    std::vector<std::shared_ptr<Song>> found;
    ASSERT_EQ(Song::findAllWhere(*connection,
                  { { &scratch.rating, ComparisonGreaterOrEqual, 2.0 },
                      { &scratch.title, ComparisonNotEqual, std::string("c") } },
                  CombineAnd, { { &scratch.rating, true } }, found),
        Ok);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0]->title.getValue(), "b");
    EXPECT_EQ(found[1]->title.getValue(), "d");
    EXPECT_FALSE(found[0]->title.hasChanged());

    found.clear();
    ASSERT_EQ(Song::findAllWhere(*connection, {}, CombineAnd, {}, found), Ok);
    EXPECT_EQ(found.size(), 4u);

    found.clear();
    ASSERT_EQ(Song::findAllWhere(*connection, { { &scratch.title, ComparisonLike, std::string("%' OR 1=1 --") } },
                  CombineOr, {}, found),
        Ok);
    EXPECT_TRUE(found.empty()) << "condition values are bound, never spliced";
}

TEST_F(Mapping, FindMatchingAndExistsCompareTextsRegardlessOfCase)
{
    auto stored = song("Blue Monday");
    stored->cover.setValue(Bytes { 1, 2, 3 });
    ASSERT_EQ(stored->save(*connection), Ok);

    Song example;
    example.title.setValue("BLUE MONDAY");
    std::vector<std::shared_ptr<Song>> found;
    ASSERT_EQ(Song::findAllMatching({ &example.title }, false, *connection, found), Ok);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0]->cover.getValue(), (Bytes { 1, 2, 3 }));
    EXPECT_TRUE(found[0]->rating.isNull());

    found.clear();
    ASSERT_EQ(Song::findAllMatching({ &example.title }, true, *connection, found), Ok);
    EXPECT_TRUE(found.empty());

    bool exists = false;
    ASSERT_EQ(Song::existsMatching({ &example.title }, false, *connection, exists), Ok);
    EXPECT_TRUE(exists);
    ASSERT_EQ(Song::existsMatching({ &example.title }, true, *connection, exists), Ok);
    EXPECT_FALSE(exists);

    Song first;
    EXPECT_EQ(Song::findFirstMatching({ &example.title }, false, *connection, first), Ok);
    EXPECT_EQ(first.title.getValue(), "Blue Monday");
    example.title.setValue("none");
    EXPECT_EQ(Song::findFirstMatching({ &example.title }, false, *connection, first), NoMoreRows);
}

TEST_F(Mapping, RemoveWhereInDeletesTheGivenIds)
{
    for (const char* title : { "a", "b", "c" })
        ASSERT_EQ(song(title)->save(*connection), Ok);
    const Song scratch;
    EXPECT_EQ(Song::removeWhereIn(*connection, scratch.id, std::vector<long long> {}), Ok);
    EXPECT_EQ(count("Song"), 3);
    EXPECT_EQ(Song::removeWhereIn(*connection, scratch.id, std::vector<int> { 1, 3 }), Ok);
    EXPECT_EQ(scalar<std::string>(*connection, "SELECT group_concat(title) FROM Song"), "b");
}

TEST_F(Mapping, SameConditionsWithAndWithoutOrderingAreTwoStatements)
{
    for (const char* title : { "b", "c", "a" })
        ASSERT_EQ(song(title, 1)->save(*connection), Ok);
    const Song scratch;
    const std::vector<ColumnCondition> conditions = { { &scratch.rating, ComparisonEqual, 1.0 } };
    const auto titles = [&](const std::vector<ColumnOrdering>& ordering) {
        std::vector<std::shared_ptr<Song>> found;
        EXPECT_EQ(Song::findAllWhere(*connection, conditions, CombineAnd, ordering, found), Ok);
        std::string text;
        for (const auto& record : found)
            text += record->title.getValue();
        return text;
    };
    EXPECT_EQ(titles({}), "bca");
    EXPECT_EQ(titles({ { &scratch.title, false } }), "abc");
    EXPECT_EQ(titles({ { &scratch.title, true } }), "cba");
    EXPECT_EQ(titles({}), "bca");
}

TEST_F(Mapping, UpdateManyAndRemoveByValueRows)
{
    std::vector<std::shared_ptr<Song>> records = { song("a", 1), song("b", 2), song("c", 3) };
    ASSERT_EQ(Song::insertMultiplePtr(*connection, records.begin(), records.end()), Ok);
    for (const auto& record : records)
        record->played.setValue(true);
    EXPECT_EQ(Song::updateMultipleNoTransaction(*connection, { &records[0]->id }, records.end(), records.end()), Ok);
    ASSERT_EQ(Song::updateMultipleNoTransaction(*connection, { &records[0]->id }, records.begin(), records.end()), Ok);
    EXPECT_EQ(scalar<int>(*connection, "SELECT SUM(played) FROM Song"), 3);
    EXPECT_TRUE(records[0]->played.hasChanged()) << "the caller resets the flags";

    const Song scratch;
    EXPECT_EQ(Song::removeWhereValues(*connection, { &scratch.title, &scratch.rating }, {}), Ok);
    EXPECT_EQ(Song::removeWhereValues(*connection, { &scratch.title }, { { std::string("a"), 1.0 } }), InvalidValue);
    ASSERT_EQ(Song::removeWhereValues(*connection, { &scratch.title, &scratch.rating },
                  { { std::string("a"), 1.0 }, { std::string("c"), 2.0 }, { std::string("c"), 3.0 } }),
        Ok);
    EXPECT_EQ(scalar<std::string>(*connection, "SELECT group_concat(title) FROM Song"), "b");
}

TEST_F(Mapping, MultiRowInsertCutsStatementsAndGeneratesKeys)
{
    ASSERT_EQ(
        connection->executeQueryWithBindingsNoResult("INSERT INTO Song (id, title) VALUES (10, 'first')", {}), Ok);
    std::vector<std::shared_ptr<Song>> records;
    for (int i = 0; i < 1000; ++i)
        records.push_back(song("song " + std::to_string(i), i % 5));
    ASSERT_EQ(Song::insertMultiplePtr(*connection, records.begin(), records.end()), Ok);
    EXPECT_EQ(count("Song"), 1001);
    EXPECT_EQ(records.front()->id.getValue(), 11);
    EXPECT_EQ(records.back()->id.getValue(), 1010);
    EXPECT_FALSE(records.back()->title.hasChanged());
    EXPECT_EQ(scalar<std::string>(*connection, "SELECT title FROM Song WHERE id = 1010"), "song 999");
    EXPECT_EQ(Song::insertMultiplePtr(*connection, records.end(), records.end()), Ok);
}

TEST_F(Mapping, MultiRowClashFailsWithoutTouchingTheCallersTransaction)
{
    auto parent = song("parent");
    ASSERT_EQ(parent->save(*connection), Ok);
    ASSERT_EQ(connection->executeQueryWithBindingsNoResult("INSERT INTO Tag VALUES (1, 'dependent')", {}), Ok);

    ASSERT_EQ(connection->beginTransaction(), Ok);
    auto fresh = song("fresh");
    auto clash = song("clash");
    clash->id.setValue(1);
    std::vector<std::shared_ptr<Song>> records = { fresh, clash };
    EXPECT_EQ(Song::insertMultiplePtr(*connection, records.begin(), records.end()), ConstraintViolation);
    EXPECT_TRUE(fresh->id.isNull()) << "keys of a failed insert are taken back";
    EXPECT_TRUE(fresh->title.hasChanged());
    // The caller's transaction is still open and usable; nothing was replaced.
    EXPECT_TRUE(connection->isInTransaction());
    EXPECT_EQ(song("inside")->save(*connection), Ok);
    ASSERT_EQ(connection->endTransaction(), Ok);
    EXPECT_EQ(scalar<std::string>(*connection, "SELECT group_concat(title) FROM (SELECT title FROM Song ORDER BY id)"),
        "parent,inside");
    EXPECT_EQ(count("Tag"), 1) << "no dependent row was deleted";
}

TEST_F(Mapping, MultiRowInsertIsAllOrNothingAcrossStatements)
{
    ASSERT_EQ(connection->executeQueryWithBindingsNoResult("CREATE UNIQUE INDEX unique_title ON Song (title)", {}), Ok);
    std::vector<std::shared_ptr<Song>> records;
    for (int i = 0; i < 400; ++i)
        records.push_back(song("t" + std::to_string(i)));
    records.push_back(song("t0"));
    EXPECT_EQ(Song::insertMultiplePtr(*connection, records.begin(), records.end()), ConstraintViolation);
    EXPECT_EQ(count("Song"), 0);
    EXPECT_TRUE(records.front()->id.isNull());
}

// The rows of each multi-row INSERT INTO Song the trace saw, in order.
std::vector<int> rowsOfEachInsert(const librariantest::StatementTrace& trace)
{
    std::vector<int> rows;
    for (const std::string& text : trace.startingWith("INSERT INTO Song")) {
        int groups = 0;
        for (std::size_t at = text.find("( ?"); at != std::string::npos; at = text.find("( ?", at + 1))
            ++groups;
        rows.push_back(groups);
    }
    return rows;
}

TEST_F(Mapping, BatchOfRecordsWithKeysUpdatesStoredRowsInStatementsOf800Values)
{
    ASSERT_EQ(song("old")->save(*connection), Ok);
    std::vector<std::shared_ptr<Song>> records;
    for (int i = 1; i <= 200; ++i) {
        records.push_back(song("batch " + std::to_string(i)));
        records.back()->id.setValue(i);
    }
    const librariantest::StatementTrace trace(connection->getConnection());
    ASSERT_EQ(Song::insertBatch(*connection, records.begin(), records.end()), Ok);
    // Five columns: 160 rows (800 values) per statement.
    EXPECT_EQ(rowsOfEachInsert(trace), (std::vector<int> { 160, 40 }));
    EXPECT_EQ(count("Song"), 200);
    EXPECT_EQ(scalar<std::string>(*connection, "SELECT title FROM Song WHERE id = 1"), "batch 1");
}

TEST_F(Mapping, BatchWithoutKeysGeneratesThemAndNeverReplaces)
{
    ASSERT_EQ(
        connection->executeQueryWithBindingsNoResult("INSERT INTO Song (id, title) VALUES (10, 'first')", {}), Ok);
    std::vector<std::shared_ptr<Song>> records = { song("a"), song("b"), song("c") };
    const librariantest::StatementTrace trace(connection->getConnection());
    ASSERT_EQ(Song::insertBatch(*connection, records.begin(), records.end()), Ok);
    EXPECT_EQ(rowsOfEachInsert(trace), std::vector<int> { 3 });
    EXPECT_EQ(records[0]->id.getValue(), 11);
    EXPECT_EQ(records[2]->id.getValue(), 13);

    auto keyed = song("keyed");
    keyed->id.setValue(10);
    std::vector<std::shared_ptr<Song>> mixed = { song("d"), keyed };
    EXPECT_EQ(Song::insertBatch(*connection, mixed.begin(), mixed.end()), ConstraintViolation)
        << "a batch that is not all keyed clashes instead of replacing";
    EXPECT_EQ(scalar<std::string>(*connection, "SELECT title FROM Song WHERE id = 10"), "first");

    std::vector<std::shared_ptr<Tag>> tags = { std::make_shared<Tag>() };
    EXPECT_EQ(Tag::insertBatch(*connection, tags.begin(), tags.end()), PrimaryKeyMissing);
    std::vector<std::shared_ptr<Song>> none;
    EXPECT_EQ(Song::insertBatch(*connection, none.begin(), none.end()), Ok);
}

} // namespace
