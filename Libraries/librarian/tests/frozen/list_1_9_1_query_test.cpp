// The entry query of a list of schema 1.9.1: the exact text and binds of
// the ordering and search, joins shared between them, the drive text and
// escape characters bound, a column no join reaches, and the statement run
// on a real library.
#include "frozenlisttestsupport.h"

#include "librarian/facade/trackcollection.h"
#include "librarian/statementinterface.h"
#include "librarian/tracks/track.h"

using namespace librarian;

namespace
{

using Titles = List_1_9_1::Titles;
using Values = std::vector<ColumnValue>;

class FrozenListQuery : public frozentest::FrozenListLibrary
{
protected:
    // Every track column but the file name and the title is left out of the search.
    std::vector<ValueBase*> allButFilenameAndTitle()
    {
        std::vector<ValueBase*> excluded;
        for (ValueBase* column : scratch.columns())
            if (column != &scratch._filename && column != static_cast<ValueBase*>(&scratch._title))
                excluded.push_back(column);
        return excluded;
    }

    EErrorCode build(DatabaseConnectionInterface& connection, const Titles& all, const Titles& any,
        const TrackOrdering& ordering, bool prefix = true)
    {
        return List_1_9_1::generateQueryForList(connection, prefix, all, any, allButFilenameAndTitle(), ordering,
            *collection, 7, Playlist, statement, values);
    }

    // The track ids the statement selects, in its order.
    std::vector<long long> run()
    {
        std::shared_ptr<StatementInterface> prepared;
        EXPECT_EQ(listConnection->prepareStatement(statement, prepared), Ok) << statement;
        std::vector<long long> ids;
        if (!prepared || prepared->bindValues(values) != Ok)
            return { -1 };
        while (prepared->executeForNextResult() == Ok) {
            long long id = 0;
            EXPECT_EQ(prepared->getResult(0, id), Ok);
            ids.push_back(id);
        }
        return ids;
    }

    static std::size_t occurrences(const std::string& text, const std::string& part)
    {
        std::size_t count = 0;
        for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
            ++count;
        return count;
    }

    Track scratch;
    std::shared_ptr<TrackCollection> collection
        = TrackCollection::createTrackCollectionAndRegisterAtLibrarian(*librarian, TrackCollectionPlaylist, false);
    std::string statement;
    Values values;
};

TEST_F(FrozenListQuery, ThePartsExampleTextAndBinds)
{
    ASSERT_EQ(build(*listConnection, { "abc" }, { "x", "y" },
                  { { TrackColumnTitle, OrderAscending }, { TrackColumnBpm, OrderDescending } }),
        Ok);
    EXPECT_EQ(statement,
        "SELECT tl.trackId, tl.trackNumber, tl.id  FROM ListTrackList AS tl LEFT JOIN MetaData AS j0 ON j0.id = "
        "tl.trackId AND j0.type = ?  LEFT JOIN Track AS j1 ON j1.id = tl.trackId WHERE tl.listId = ? AND tl.listType "
        "= ?  AND ( ( j1.filename LIKE ?  OR j0.text LIKE ?  )  )  AND ( ( j1.filename LIKE ?  OR j0.text LIKE ?  )  "
        "OR  ( j1.filename LIKE ?  OR j0.text LIKE ?  )  ) ORDER BY UPPER( j0.text ) ASC, j1.bpm DESC");
    const Values expected { 1, 7LL, 1, std::string("%abc%"), std::string("%abc%"), std::string("%x%"),
        std::string("%x%"), std::string("%y%"), std::string("%y%") };
    EXPECT_EQ(values, expected);
}

TEST_F(FrozenListQuery, OrderingsJoinsAndWords)
{
    struct Case {
        const char* what;
        Titles all;
        Titles any;
        TrackOrdering ordering;
        bool prefix;
        const char* text;
        std::size_t values;
    };
    const std::vector<Case> cases = {
        { "nothing to order or search", {}, {}, {}, false,
            "SELECT tl.trackId, trackNumber, tl.id FROM ListTrackList AS tl WHERE tl.listId = ? AND tl.listType = ? ",
            2 },
        { "two plain columns share one join, made under the first one's place", {}, {},
            { { TrackColumnBpm, OrderAscending }, { TrackColumnYear, OrderDescending } }, true,
            "SELECT tl.trackId, tl.trackNumber, tl.id  FROM ListTrackList AS tl LEFT JOIN Track AS j0 ON j0.id = "
            "tl.trackId WHERE tl.listId = ? AND tl.listType = ? ORDER BY j0.bpm ASC, j0.year DESC",
            2 },
        { "the place in the list is read from the entry", {}, {}, { { TrackColumnPlaylistPosition, OrderAscending } },
            true,
            "SELECT tl.trackId, tl.trackNumber, tl.id FROM ListTrackList AS tl WHERE tl.listId = ? AND tl.listType = ? "
            "ORDER BY tl.trackNumber ASC",
            2 },
        { "the search numbers its joins above the ordering's", { "w" }, {}, { { TrackColumnBpm, OrderAscending } },
            true,
            "SELECT tl.trackId, tl.trackNumber, tl.id FROM ListTrackList AS tl LEFT JOIN Track AS j0 ON j0.id = "
            "tl.trackId LEFT JOIN MetaData AS j2 ON j2.id = tl.trackId AND j2.type = ? WHERE tl.listId = ? AND "
            "tl.listType = ?  AND ( ( j0.filename LIKE ?  OR j2.text LIKE ?  )  ) ORDER BY j0.bpm ASC",
            5 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(build(*listConnection, c.all, c.any, c.ordering, c.prefix), Ok);
        EXPECT_EQ(statement, c.text);
        EXPECT_EQ(values.size(), c.values);
    }
}

TEST_F(FrozenListQuery, WildcardWordsGetTheirOwnBoundEscape)
{
    ASSERT_EQ(build(*listConnection, {}, { "0%", "x" }, {}), Ok);
    EXPECT_EQ(occurrences(statement, "LIKE ? ESCAPE ? "), 2u) << statement;
    EXPECT_EQ(occurrences(statement, "LIKE ?  OR"), 1u) << "the word without wildcard has none";
    const Values expected { 1, 7LL, 1, std::string("%0\\%%"), std::string("\\"), std::string("%0\\%%"),
        std::string("\\"), std::string("%x%"), std::string("%x%") };
    EXPECT_EQ(values, expected);

    // Run on the library: the percent sign is matched literally.
    List_1_9_1 list;
    list._id.setValue(7);
    list._type.setValue(Playlist);
    ASSERT_EQ(list.setTitle("Seven"), Ok);
    ASSERT_EQ(list.save(*listConnection), Ok);
    std::vector<long long> ids;
    for (const char* file : { "Music/100%.mp3", "Music/1000.mp3", "Music/x.mp3", "Music/other.mp3" }) {
        ids.push_back(stored(*listConnection, file)->_id.getValue());
        entry(7, Playlist, ids.back());
    }
    ASSERT_EQ(build(*listConnection, {}, { "0%", "x" }, { { TrackColumnFilename, OrderAscending } }), Ok);
    EXPECT_EQ(run(), (std::vector<long long> { ids[0], ids[2] }));
    ASSERT_EQ(build(*listConnection, { "0%" }, {}, {}), Ok);
    EXPECT_EQ(run(), (std::vector<long long> { ids[0] }));
}

TEST_F(FrozenListQuery, TheDriveTextIsBoundFirst)
{
    const TrackOrdering byDrive { { TrackColumnDrive, OrderAscending }, { TrackColumnBpm, OrderDescending } };
    ASSERT_EQ(build(*listConnection, { "w" }, {}, byDrive), Ok);
    EXPECT_EQ(statement.rfind("SELECT tl.trackId, tl.trackNumber, tl.id, ? AS drive  FROM ListTrackList AS tl LEFT "
                              "JOIN Track AS j1 ON j1.id = tl.trackId LEFT JOIN MetaData AS j3",
                  0),
        0u)
        << statement;
    EXPECT_NE(statement.find("ORDER BY drive ASC, j1.bpm DESC"), std::string::npos);
    ASSERT_FALSE(values.empty());
    EXPECT_EQ(values.front(), ColumnValue(path("Lists")));

    // A device path holding the string quote is a bound value, never text of the statement.
    auto quoted = trackLibrary("Quoted", false, NormalDatabase, path("Quo\"ted") + "'; DROP TABLE List; --");
    ASSERT_TRUE(quoted);
    ASSERT_EQ(build(*meta(quoted), {}, {}, byDrive), Ok);
    EXPECT_EQ(values.front(), ColumnValue(path("Quo\"ted") + "'; DROP TABLE List; --"));
    EXPECT_EQ(statement.find("DROP"), std::string::npos);
    std::shared_ptr<StatementInterface> prepared;
    ASSERT_EQ(meta(quoted)->prepareStatement(statement, prepared), Ok);
    EXPECT_EQ(prepared->bindValues(values), Ok);

    // No device: "Main drive".
    auto loose = library("Loose");
    ASSERT_TRUE(loose);
    ASSERT_EQ(build(*meta(loose), {}, {}, byDrive), Ok);
    EXPECT_EQ(values.front(), ColumnValue(std::string("Main drive")));
}

TEST_F(FrozenListQuery, APlainColumnNoJoinReachesLeavesTheOutputs)
{
    Value<int> foreign("Crate", "id");
    statement = "before";
    values = { 42 };
    EXPECT_EQ(List_1_9_1::generateQueryForListOrderedBy(*listConnection, true, { "w" }, {}, {},
                  { { &scratch._bpm, OrderAscending }, { &foreign, OrderAscending } }, 7, Playlist, statement, values),
        NoJoinForColumn);
    EXPECT_EQ(statement, "before");
    EXPECT_EQ(values, (Values { 42 }));

    // A search joins only once per column and binds its category once.
    ASSERT_EQ(build(*listConnection, { "a", "b" }, {}, { { TrackColumnTitle, OrderAscending } }), Ok);
    EXPECT_EQ(occurrences(statement, "LEFT JOIN MetaData"), 1u);
    EXPECT_EQ(values.size(), 1u + 2u + 2u * 2u);
}

TEST_F(FrozenListQuery, ASearchWithEveryColumnLeftOutIsRefused)
{
    const struct {
        const char* name;
        Titles all;
        Titles any;
    } cases[] = {
        { "every word", { "a" }, {} },
        { "any word", {}, { "a", "b" } },
        { "both", { "a" }, { "b" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        statement = "before";
        values = { 42 };
        EXPECT_EQ(List_1_9_1::generateQueryForList(*listConnection, true, c.all, c.any, scratch.columns(),
                      { { TrackColumnTitle, OrderAscending } }, *collection, 7, Playlist, statement, values),
            InvalidValue);
        EXPECT_EQ(statement, "before");
        EXPECT_EQ(values, (Values { 42 }));
    }
}

} // namespace
