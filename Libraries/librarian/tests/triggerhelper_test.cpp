// Delete triggers of compatibility views.
#include "librariantestsupport.h"

#include "librarian/triggerhelper.h"

using namespace librarian;

namespace
{

class Triggers : public librariantest::StorageTest
{
protected:
    void SetUp() override
    {
        connection = open(path("m.db"));
        ASSERT_EQ(connection->executeQueryWithBindingsNoResult("INSERT INTO List (id, type, title, path) VALUES (1, 1, "
                                                               "'a', 'a;'), (2, 1, 'b', 'b;'), (1, 4, 'a', 'a;')",
                      {}),
            Ok);
        ASSERT_EQ(connection->executeQueryWithBindingsNoResult(
                      "CREATE VIEW PlaylistArchive AS SELECT id, title FROM List WHERE type = 1", {}),
            Ok);
    }
    std::unique_ptr<DatabaseConnectionSqlite> connection;
};

TEST_F(Triggers, DeleteOnViewDeletesMatchingRowsOfItsKind)
{
    ASSERT_EQ(TriggerHelper::createDeleteTrigger(
                  "List", "PlaylistArchive", "type", Playlist, { { "id", "id" }, { "title", "title" } }, *connection),
        Ok);
    EXPECT_TRUE(connection->isTriggerAvailable("trigger_delete_PlaylistArchive"));
    EXPECT_EQ(
        scalar<std::string>(*connection, "SELECT sql FROM sqlite_master WHERE name = 'trigger_delete_PlaylistArchive'"),
        "CREATE TRIGGER trigger_delete_PlaylistArchive INSTEAD OF DELETE ON PlaylistArchive FOR EACH ROW BEGIN   "
        "DELETE FROM List "
        "WHERE "
        "type = 1 AND OLD.id = id AND OLD.title = title; END");

    ASSERT_EQ(connection->executeQueryWithBindingsNoResult("DELETE FROM PlaylistArchive WHERE id = 1", {}), Ok);
    EXPECT_EQ(scalar<std::string>(
                  *connection, "SELECT group_concat(k) FROM (SELECT id || ':' || type AS k FROM List ORDER BY type)"),
        "2:1,1:4");

    // A second call leaves the first trigger as it is.
    ASSERT_EQ(TriggerHelper::createDeleteTrigger("List", "PlaylistArchive", "type", Crate, {}, *connection), Ok);
    EXPECT_NE(
        scalar<std::string>(*connection, "SELECT sql FROM sqlite_master WHERE name = 'trigger_delete_PlaylistArchive'")
            .find("type = 1"),
        std::string::npos);
}

TEST_F(Triggers, WithoutPairsEveryRowOfTheKindGoes)
{
    ASSERT_EQ(connection->executeQueryWithBindingsNoResult(
                  "CREATE VIEW CrateArchive AS SELECT id FROM List WHERE type = 4", {}),
        Ok);
    ASSERT_EQ(TriggerHelper::createDeleteTrigger("List", "CrateArchive", "type", Crate, {}, *connection), Ok);
    EXPECT_NE(
        scalar<std::string>(*connection, "SELECT sql FROM sqlite_master WHERE name = 'trigger_delete_CrateArchive'")
            .find("type = 4; END"),
        std::string::npos);
    ASSERT_EQ(connection->executeQueryWithBindingsNoResult("DELETE FROM CrateArchive", {}), Ok);
    EXPECT_EQ(scalar<int>(*connection, "SELECT COUNT(*) FROM List"), 2);
}

TEST_F(Triggers, FailuresAreReturned)
{
    EXPECT_EQ(
        TriggerHelper::createDeleteTrigger("List", "NoSuchView", "type", Playlist, {}, *connection), PrepareFailed);
}

} // namespace
