// A library reaches its Librarian only through the context handed down to
// it: without one its records keep their fallbacks, a context handed down
// later reaches the connections made before, and a Librarian that is gone
// leaves the fallbacks again.
#include "database/databasetestsupport.h"

namespace databasetest
{
namespace
{

using RecordContextOfALibrary = DatabaseTest;

TEST_F(RecordContextOfALibrary, WithoutALibrarianRecordsKeepTheirFallbacks)
{
    const auto alone = library("Alone");
    const auto connection = meta(alone);
    EXPECT_EQ(alone->getRecordContext(), nullptr);
    EXPECT_EQ(connection->getDateFormatString(), "%d/%m/%Y");
    EXPECT_EQ(connection->getTimeFormatString(), "%d/%m/%Y %H:%M");
    Track track;
    EXPECT_EQ(Track::findByPath("/music/a.mp3", *connection, track), NoLibrarian);
}

TEST_F(RecordContextOfALibrary, AContextHandedDownLaterReachesTheConnectionsMadeBefore)
{
    const auto database = library("Joined");
    const auto connection = meta(database);
    librarian->setDateFormatString("%Y-%m-%d");
    librarian->setTimeAndDateFormatString("%Y-%m-%d %H:%M:%S");
    database->setRecordContext(librarian);
    EXPECT_EQ(connection->getDateFormatString(), "%Y-%m-%d");
    EXPECT_EQ(connection->getTimeFormatString(), "%Y-%m-%d %H:%M:%S");

    librarian.reset();
    EXPECT_EQ(database->getRecordContext(), nullptr) << "the Librarian is held weakly";
    EXPECT_EQ(connection->getDateFormatString(), "%d/%m/%Y");
    EXPECT_EQ(connection->getTimeFormatString(), "%d/%m/%Y %H:%M");
}

} // namespace
} // namespace databasetest
