// The statement of a list's sorted and searched entries: its text, the joins
// shared by ordering and search, and what it selects on a real library
// (exact list paths, sub-lists, all-words and any-words, literal wildcards).
#include "listtestsupport.h"

#include "librarian/statementinterface.h"

#include <sstream>

using namespace librarian;

namespace
{

class ListSearchQuery : public listtest::ListTest
{
protected:
    // Every column but the file name and the genre is left out of the search.
    std::vector<ValueBase*> allButFilenameAndGenre()
    {
        std::vector<ValueBase*> excluded;
        for (ValueBase* column : scratch.columns())
            if (column != &scratch._filename && column != static_cast<ValueBase*>(&scratch._genre))
                excluded.push_back(column);
        return excluded;
    }

    // The track row ids the statement selects, in its order.
    std::vector<long long> run(const List& list, const std::vector<std::string>& allWords,
        const std::vector<std::string>& anyWords, const TrackOrdering& ordering, bool withSubLists = false)
    {
        std::string statement;
        std::vector<ColumnValue> values;
        EXPECT_EQ(List::generateQueryForList(*connection, true, allWords, anyWords, allButFilenameAndGenre(), ordering,
                      *collection, list.getPath(), list.getType(), withSubLists, statement, values),
            Ok);
        std::shared_ptr<StatementInterface> prepared;
        EXPECT_EQ(connection->prepareStatement(statement, prepared), Ok) << statement;
        std::vector<long long> result;
        if (!prepared || prepared->bindValues(values) != Ok)
            return { -1 };
        while (prepared->executeForNextResult() == Ok) {
            long long trackId = 0;
            EXPECT_EQ(prepared->getResult(0, trackId), Ok);
            result.push_back(trackId);
        }
        return result;
    }

    std::shared_ptr<Track> withGenre(const std::string& file, const std::string& genre, int bpm)
    {
        auto track = stored(*connection, file);
        track->_genre.setValue(genre);
        track->_bpm.setValue(bpm);
        EXPECT_EQ(track->update(false, *connection), Ok);
        return track;
    }

    Track scratch;
    std::shared_ptr<TrackCollection> collection
        = TrackCollection::createTrackCollectionAndRegisterAtLibrarian(*librarian, TrackCollectionPlaylist, false);
};

TEST_F(ListSearchQuery, OrderingAndSearchShareTheirJoins)
{
    std::string statement;
    std::vector<ColumnValue> values;
    ASSERT_EQ(List::generateQueryForList(*connection, true, {}, {}, {},
                  { { TrackColumnBpm, OrderDescending }, { TrackColumnGenre, OrderAscending } }, *collection,
                  "Sets;Friday;", Playlist, false, statement, values),
        Ok);
    EXPECT_EQ(statement,
        "SELECT tl.trackId, tl.trackNumber, tl.id FROM ListTrackList AS tl LEFT JOIN Track AS j0 ON j0.id = "
        "tl.trackId LEFT JOIN MetaData AS j1 ON j1.id = tl.trackId AND j1.type = ?  WHERE tl.listId IN (SELECT id "
        "FROM List WHERE path = ? AND type = ?) AND tl.listType = ? ORDER BY j0.bpm DESC, UPPER( j1.text ) ASC");
    ASSERT_EQ(values.size(), 4u);
    EXPECT_EQ(values[1], ColumnValue(std::string("Sets;Friday;")));

    ASSERT_EQ(List::generateQueryForList(*connection, false, { "x" }, {}, allButFilenameAndGenre(),
                  { { TrackColumnBpm, OrderDescending }, { TrackColumnGenre, OrderAscending } }, *collection, "Sets;",
                  Playlist, true, statement, values),
        Ok);
    EXPECT_NE(statement.find("SELECT tl.trackId, trackNumber, tl.id FROM"), std::string::npos);
    EXPECT_NE(statement.find("instr(path, ?) = 1"), std::string::npos);
    EXPECT_NE(statement.find(" AND ( ( CASEFOLD_LIKE(j0.filename, ?)  OR CASEFOLD_LIKE(j1.text, ?)  )  ) "),
        std::string::npos)
        << statement;
    EXPECT_EQ(statement.find("JOIN Track AS j", statement.find("j1 ON")), std::string::npos) << "joined once";
}

TEST_F(ListSearchQuery, SelectsTheListsEntriesByWords)
{
    auto a = withGenre("Music/deep one.mp3", "House", 120);
    auto b = withGenre("Music/two.mp3", "Deep House", 125);
    auto c = withGenre("Music/three 100%.mp3", "Techno", 130);
    auto d = withGenre("Music/four.mp3", "Techno", 135);
    auto sets = makeList(Playlist, "Sets", nullptr, true);
    auto list = makeList(Playlist, "A%", sets);
    auto sibling = makeList(Playlist, "AB", sets);
    auto lower = makeList(Playlist, "a%", sets);
    ASSERT_EQ(insert({ entry(*list, *a, 1), entry(*list, *b, 2), entry(*list, *c, 3), entry(*sibling, *d, 1),
                  entry(*lower, *d, 1) }),
        Ok);
    const TrackOrdering byBpmDown { { TrackColumnBpm, OrderDescending } };
    const long long ia = a->_id.getValue(), ib = b->_id.getValue(), ic = c->_id.getValue(), id = d->_id.getValue();

    struct Case {
        std::vector<std::string> all;
        std::vector<std::string> any;
        std::vector<long long> expected;
    };
    for (const Case& k : std::vector<Case> {
             { {}, {}, { ic, ib, ia } },
             { { "deep" }, {}, { ib, ia } },
             { { "deep", "two" }, {}, { ib } },
             { {}, { "two", "three" }, { ic, ib } },
             { { "house" }, { "one", "techno" }, { ia } },
             { { "100%" }, {}, { ic } },
             { { "0%" }, {}, { ic } },
             { { "_" }, {}, {} },
         })
        EXPECT_EQ(run(*list, k.all, k.any, byBpmDown), k.expected) << ::testing::PrintToString(k.all);
    EXPECT_EQ(run(*sets, {}, {}, byBpmDown, true), (std::vector<long long> { id, id, ic, ib, ia }))
        << "the folder with every list below it";
    EXPECT_EQ(run(*sets, {}, {}, byBpmDown, false), std::vector<long long> {});
}

} // namespace
