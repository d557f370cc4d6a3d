// The Librarian's construction, settings, callbacks and end.
#include "facadetestsupport.h"

#include "librarian/databaseconnectionsqlitevfs.h"
#include "librarian/tracks/track.h"

#include <sqlite3.h>

namespace facadetest
{

TEST_F(FacadeTest, ANewLibrarianHasItsDefaults)
{
    EXPECT_EQ(librarian->getNextAvailableUniversalId(), 1);
    EXPECT_EQ(librarian->getColumnsToIncludeInSearch(), Librarian::kDefaultColumnsToIncludeInSearch);
    ASSERT_EQ(Librarian::kDefaultColumnsToIncludeInSearch.size(), 19u);
    EXPECT_EQ(Librarian::kDefaultColumnsToIncludeInSearch.front(), static_cast<ETrackColumn>(2));
    EXPECT_EQ(Librarian::kDefaultColumnsToIncludeInSearch.back(), static_cast<ETrackColumn>(32));
    EXPECT_EQ(librarian->getNumberOfDecimalsToShowForBpmAnalyzed(), 0u);
    EXPECT_EQ(librarian->getDateFormatString(), "%d/%m/%Y");
    EXPECT_EQ(librarian->getTimeAndDateFormatString(), "%d/%m/%Y %H:%M");
    EXPECT_TRUE(librarian->getMigrations().empty());
    EXPECT_TRUE(librarian->getFileFactory());
    EXPECT_GE(librarian->getCurrentPlayedIndicator(), 0);
    ASSERT_TRUE(librarian->getNetworkFileSystem());
    EXPECT_EQ(std::string(librarian->getNetworkFileSystem()->name()).rfind("NetworkVirtualFilesystem", 0), 0u);
    EXPECT_TRUE(sqlite3_vfs_find(librarian->getNetworkFileSystem()->name()));
}

TEST_F(FacadeTest, SearchColumnsDecideTheExcludedValues)
{
    librarian->setColumnsOfTrackToIncludeInSearch({});
    const auto none = librarian->getValuesExcludedFromSearch();
    std::vector<ETrackColumn> all;
    for (int column = 0; column <= 32; ++column)
        all.push_back(static_cast<ETrackColumn>(column));
    librarian->setColumnsOfTrackToIncludeInSearch(all);
    const auto everything = librarian->getValuesExcludedFromSearch();
    EXPECT_EQ(librarian->getColumnsToIncludeInSearch(), all);
    for (const ValueBase* value : everything)
        EXPECT_FALSE(value->isSearchable());
    // Every searchable column value is left out when no column is chosen.
    std::size_t searchable = 0;
    for (const ValueBase* value : none)
        searchable += value->isSearchable() ? 1 : 0;
    EXPECT_GT(searchable, 0u);
    EXPECT_GT(none.size(), everything.size());
}

TEST_F(FacadeTest, CallbacksRunUntilReset)
{
    int changes = 0;
    librarian->notifyFunctionToCallWhenDatabaseChanges();
    const auto first = librarian->setFuctionToCallWhenDatabaseChanges([&] { ++changes; });
    int others = 0;
    const auto second = librarian->setFuctionToCallWhenDatabaseChanges([&] { ++others; });
    EXPECT_NE(first, second);
    librarian->deviceAdded();
    librarian->notifyFunctionToCallWhenDatabaseChanges();
    librarian->resetFuctionToCallWhenDatabaseChanges(first);
    librarian->notifyFunctionToCallWhenDatabaseChanges();
    EXPECT_EQ(changes, 2);
    // The other installer's function stays until its own token goes.
    EXPECT_EQ(others, 3);
    librarian->resetFuctionToCallWhenDatabaseChanges(second);
    librarian->notifyFunctionToCallWhenDatabaseChanges();
    EXPECT_EQ(others, 3);

    std::shared_ptr<Device> told;
    librarian->notifyFunctionToCallOnCorruptedDatabase(nullptr);
    librarian->setFunctionToCallOnCorruptedDatabase([&](std::shared_ptr<Device> device) { told = device; });
    EXPECT_TRUE(librarian->getFunctionToCallOnCorruptedDatabase());
    const auto device = std::make_shared<Device>("/x", false);
    librarian->notifyFunctionToCallOnCorruptedDatabase(device);
    EXPECT_EQ(told, device);
}

TEST_F(FacadeTest, TheEndEmptiesTheFilesystemMirrorAndUnregistersTheFileLayer)
{
    const std::string folder = computerFolder("Library");
    ASSERT_TRUE(librarian->addDefaultDevice(folder));
    {
        const auto connection = librarian->getFilesystemDatabase()->getDatabaseConnectionMetaData();
        Track track;
        track._path.setValue("/home/someone/a.mp3");
        track._filename.setValue("a.mp3");
        ASSERT_EQ(track.save(false, *connection), Ok);
    }
    const std::string name = librarian->getNetworkFileSystem()->name();
    librarian.reset();
    EXPECT_FALSE(sqlite3_vfs_find(name.c_str()));
    // The mirror's files go with it; whatever is left holds no track.
    const QString file = QString::fromStdString(folder + "/fsm.db");
    if (QFile::exists(file)) {
        EXPECT_EQ(librariantest::sqliteCli(file, "SELECT COUNT(*) FROM Track"), "0");
    }
}

} // namespace facadetest
