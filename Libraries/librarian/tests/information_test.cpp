// The Information row, schema versions and list-type names.
#include "librariantestsupport.h"

#include "librarian/information.h"
#include "librarian/listtype.h"

#include <sstream>

using namespace librarian;

namespace
{

class InformationRow : public librariantest::StorageTest
{
protected:
    void SetUp() override { connection = open(path("m.db")); }
    void setStoredVersion(int major, int minor, int patch)
    {
        ASSERT_EQ(Information::updateVersion(1, major, minor, patch, *connection), Ok);
    }
    std::unique_ptr<DatabaseConnectionSqlite> connection;
};

TEST_F(InformationRow, CheckAndCreateDataWritesOnceAndKeepsTheUuid)
{
    const std::string uuid = connection->getUuid();
    EXPECT_EQ(Information::checkAndCreateData(*connection), Ok);
    std::string read;
    ASSERT_EQ(Information::getUuid(1, *connection, read), Ok);
    EXPECT_EQ(read, uuid);

    ASSERT_EQ(connection->executeQueryWithBindingsNoResult(
                  "UPDATE Information SET uuid = '', currentPlayedIndiciator = 5", {}),
        Ok);
    EXPECT_EQ(Information::checkAndCreateData(*connection), Ok);
    Information information;
    ASSERT_EQ(Information::findById(1, *connection, information), Ok);
    EXPECT_EQ(information._uuid.getValue().size(), 36u);
    EXPECT_NE(information._uuid.getValue(), uuid);
    EXPECT_EQ(information._currentPlayedIndicator.getValue(), 5);
    EXPECT_EQ(information.getVersion(), DatabaseVersion(1, 14, 0));

    ASSERT_EQ(connection->executeQueryWithBindingsNoResult("DELETE FROM Information", {}), Ok);
    EXPECT_EQ(Information::findById(1, *connection, information), NoMoreRows);
    EXPECT_EQ(Information::checkAndCreateData(*connection), Ok);
    EXPECT_EQ(Information::findById(1, *connection, information), Ok);
}

TEST_F(InformationRow, StoredVersionsNewerThanTheProgramAreRefused)
{
    struct Case {
        DatabaseVersion stored;
        EErrorCode expected;
    };
    const std::vector<Case> cases = {
        { { 2, 0, 0 }, NewerDatabaseVersion },
        { { 1, 15, 0 }, NewerDatabaseVersion },
        { { 1, 14, 3 }, NewerDatabaseVersion },
        { { 1, 14, 0 }, Ok },
        { { 1, 9, 2 }, Ok },
        { { 0, 15, 0 }, Ok },
    };
    for (const Case& c : cases) {
        setStoredVersion(c.stored.getVersionMajor(), c.stored.getVersionMinor(), c.stored.getVersionPatch());
        EXPECT_EQ(Information::checkAndCreateData(*connection), c.expected) << c.stored;
        EXPECT_EQ(connection->getVersion(), c.stored) << "nothing is written";
    }
}

TEST_F(InformationRow, DirectReadsReportMissingAndNullValues)
{
    DatabaseVersion version(3, 3, 3);
    EXPECT_EQ(Information::getDatabaseVersion(2, *connection, version), NoMoreRows);
    EXPECT_EQ(version, DatabaseVersion(3, 3, 3));
    std::string uuid = "kept";
    EXPECT_EQ(Information::getUuid(2, *connection, uuid), NoMoreRows);
    EXPECT_EQ(uuid, "kept");

    ASSERT_EQ(connection->executeQueryWithBindingsNoResult("UPDATE Information SET schemaVersionMinor = NULL", {}), Ok);
    EXPECT_EQ(Information::getDatabaseVersion(1, *connection, version), NullValue);
    EXPECT_EQ(version, DatabaseVersion(1, -1, -1));

    EXPECT_EQ(Information::updateVersion(1, DatabaseVersion(1, 13, 2), *connection), Ok);
    EXPECT_EQ(connection->getVersion(), DatabaseVersion(1, 13, 2));
    EXPECT_EQ(Information::updateVersion(7, 9, 9, 9, *connection), Ok);
}

TEST_F(InformationRow, SaveOfAnExistingRowUpdatesIt)
{
    Information information;
    ASSERT_EQ(Information::findById(1, *connection, information), Ok);
    information._lastRekordBoxLibraryImportReadCounter.setValue(12);
    EXPECT_EQ(information.save(*connection), Ok);
    EXPECT_EQ(scalar<int>(*connection, "SELECT lastRekordBoxLibraryImportReadCounter FROM Information"), 12);
    EXPECT_EQ(scalar<int>(*connection, "SELECT COUNT(*) FROM Information"), 1);
}

TEST(DatabaseVersions, OrderValidityAndCompatibility)
{
    EXPECT_FALSE(DatabaseVersion().isValid());
    EXPECT_TRUE(DatabaseVersion(0, 0, 0).isValid());
    EXPECT_LT(DatabaseVersion(1, 9, 2), DatabaseVersion(1, 10, 0));
    EXPECT_GT(DatabaseVersion(1, 10, 0), DatabaseVersion(1, 9, 9));
    EXPECT_GE(DatabaseVersion(1, 14, 0), DatabaseVersion(1, 14, 0));
    EXPECT_LT(DatabaseVersion(), DatabaseVersion(0, 0, 0));
    EXPECT_TRUE(DatabaseVersion(1, 2, 3).isCompatibleTo(DatabaseVersion(1, 14, 0)));
    EXPECT_FALSE(DatabaseVersion(1, 14, 0).isCompatibleTo(DatabaseVersion(2, 0, 0)));
}

TEST(ListTypes, NamesAndSqlNumbers)
{
    EXPECT_EQ(toString(Playlist), "playlist");
    EXPECT_EQ(toString(HistoryList), "history list");
    EXPECT_EQ(toString(PrepareList), "prepare list");
    EXPECT_EQ(toString(Crate), "Unknown list type");
    EXPECT_EQ(toString(static_cast<EListType>(0)), "Unknown list type");
    std::ostringstream stream;
    stream << PrepareList;
    EXPECT_EQ(stream.str(), "3");
}

TEST(Uuids, RandomVersionFourText)
{
    const std::string uuid = Information::createUuid();
    ASSERT_EQ(uuid.size(), 36u);
    EXPECT_EQ(uuid[14], '4');
    EXPECT_NE(std::string("89ab").find(uuid[19]), std::string::npos);
    EXPECT_NE(uuid, Information::createUuid());
}

} // namespace
