// Recreating a list in another library: where the copy goes relative to the
// reference list, and which tracks it gets.
#include "importfixture.h"

#include "libjobs/imports/listcopier.h"

#include "testsupport/logcapture.h"

#include <memory>
#include <string>
#include <vector>

namespace
{

using namespace importtest;

class ListCopierTest : public ImportTest
{
protected:
    void SetUp() override
    {
        ImportTest::SetUp();
        ids = store(driveLibrary, { drive() + "/a.mp3", drive() + "/b.mp3", drive() + "/c.mp3" });
        playlist(driveLibrary, { "Gigs", "Opening" }, { ids[2], ids[0], ids[1] });
        playlist(mainLibrary, { "Folder", "Reference" }, {});
    }
    // A copier of the drive's playlist Gigs/Opening into the computer's
    // library, with every track but `left` mapped to itself.
    std::unique_ptr<ListCopier> copier(
        std::vector<std::string> destination, InsertListOptions::Option option, long long left = -1)
    {
        auto made = std::make_unique<ListCopier>(librarian, std::vector<std::string> { "Gigs", "Opening" },
            librarian::Playlist, librarian::NormalDatabase, std::move(destination), librarian::Playlist,
            librarian::NormalDatabase, librarian->getDefaultDevice()->getPath(),
            ListCopier::Connections { driveLibrary->getDatabaseConnectionMetaData() }, option,
            librarian::DatabaseInterruptor());
        ListCopier::DestinationTracks mapping;
        for (const long long id : ids)
            if (id != left)
                mapping[id] = librarian->getTrackByUniversalId(id);
        made->setUniversalIdToDestinationMapping(mapping);
        return made;
    }

    std::vector<long long> ids;
};

TEST_F(ListCopierTest, TheOptionPlacesTheCopyBesideOrInsideTheReference)
{
    struct Case {
        const char* name;
        std::vector<std::string> destination;
        InsertListOptions::Option option;
        const char* path;
    };
    // "Folder" was made as the folder above "Reference", a plain playlist.
    const Case cases[] = {
        { "before", { "Folder", "Reference" }, InsertListOptions::Before, "Folder;Opening;" },
        { "into", { "Folder" }, InsertListOptions::Into, "Folder;Opening;" },
        { "into the top level", {}, InsertListOptions::Into, "Opening;" },
        { "into a missing list", { "New" }, InsertListOptions::Into, "New;Opening;" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(copier(c.destination, c.option)->createDestinationList(), librarian::Ok);
        EXPECT_EQ(entries(mainFile("m.db"), librarian::Playlist, QString::fromLatin1(c.path)), "c.mp3,a.mp3,b.mp3");
    }
    EXPECT_EQ(sql(mainFile("m.db"), "SELECT count(*) FROM List WHERE title = 'Gigs'"), "0")
        << "the source's parents are not recreated";
    EXPECT_EQ(sql(mainFile("m.db"),
                  "SELECT group_concat(path, ' ') FROM (SELECT path FROM List WHERE isFolder "
                  "ORDER BY path)"),
        "Folder; New;");
    // Only playlist folders hold lists: into a plain playlist is refused, and nothing is made.
    {
        const testsupport::LogCapture log;
        EXPECT_EQ(copier({ "Folder", "Reference" }, InsertListOptions::Into)->createDestinationList(),
            librarian::ListParentNotAFolder);
    }
    EXPECT_EQ(sql(mainFile("m.db"), "SELECT count(*) FROM List WHERE path LIKE 'Folder;Reference;%;'"), "0");
}

TEST_F(ListCopierTest, CopyingAgainReplacesThePlaylistsTracksAndUnmappedTracksAreLeftOut)
{
    ASSERT_EQ(copier({}, InsertListOptions::Into)->createDestinationList(), librarian::Ok);
    ASSERT_EQ(copier({}, InsertListOptions::Into, ids[0])->createDestinationList(), librarian::Ok);
    EXPECT_EQ(entries(mainFile("m.db"), librarian::Playlist, "Opening;"), "c.mp3,b.mp3");
    EXPECT_EQ(sql(mainFile("m.db"), "SELECT count(*) FROM List WHERE path = 'Opening;'"), "1");
}

TEST_F(ListCopierTest, TheCallbacksTellTheCopyOrItsFailureAndTheWarningNamesTheList)
{
    std::vector<std::string> created;
    int failed = 0;
    const auto watch = [&](ListCopier& copy) {
        copy.setFunctionToCallOnListCreated([&](const std::string& name) { created.push_back(name); });
        copy.setFunctionToCallOnListCreationFailed([&] { ++failed; });
    };
    const std::unique_ptr<ListCopier> good = copier({}, InsertListOptions::Into);
    watch(*good);
    ASSERT_EQ(good->createDestinationList(), librarian::Ok);
    EXPECT_EQ(created, std::vector<std::string> { "Opening" });
    EXPECT_EQ(failed, 0);

    testsupport::LogCapture log;
    ListCopier missing(librarian, { "Gigs", "Nowhere" }, librarian::Playlist, librarian::NormalDatabase, {},
        librarian::Playlist, librarian::NormalDatabase, librarian->getDefaultDevice()->getPath(),
        ListCopier::Connections { driveLibrary->getDatabaseConnectionMetaData() }, InsertListOptions::Into,
        librarian::DatabaseInterruptor());
    watch(missing);
    EXPECT_NE(missing.createDestinationList(), librarian::Ok);
    EXPECT_EQ(created.size(), 1u);
    EXPECT_EQ(failed, 1);
    EXPECT_TRUE(log.contains(QStringLiteral("List packing: Error while creating destination list. Error code: ")));
    EXPECT_TRUE(log.contains(QStringLiteral("Nowhere")));
    EXPECT_EQ(sql(mainFile("m.db"), "SELECT count(*) FROM List WHERE title = 'Nowhere'"), "0");
}

} // namespace
