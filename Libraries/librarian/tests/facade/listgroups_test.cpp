// Lists over more libraries than one connection attaches: the same tracks
// and lists spread over the computer and twelve drives give the same crate
// tree, list names and list contents as over the computer and two drives.
#include "facadetestsupport.h"

#include "librarian/facade/trackcollection.h"
#include "librarian/lists/list.h"
#include "librarian/lists/liststructurenode.h"
#include "librarian/multipledatabaseconnection.h"
#include "librarian/perfdata/performancedata.h"

#include <map>

namespace facadetest
{

namespace
{

constexpr int kTracks = 36;
// The first tracks, one on each drive, are in the playlist "Set".
constexpr int kPlaylistTracks = 12;

// The crate path of track `i`: three top crates, four below each.
std::vector<std::string> cratePathOf(int i)
{
    return { "Genre " + std::to_string(i % 3), "Sub " + std::to_string(i % 4) };
}

void titlesOf(const ListStructureNode& node, const std::string& indent, std::vector<std::string>& out)
{
    for (unsigned long i = 0; i < node.getNumberOfChildNodes(); ++i) {
        out.push_back(indent + node.getChild(i)->getTitle());
        titlesOf(*node.getChild(i), indent + "  ", out);
    }
}

// A Librarian with the computer's library and `drives` drives; track i
// lies on drive i % drives and sits in its crate.
struct Spread {
    Spread(const QString& roots, const std::string& name, int drives)
    {
        ulvoUtils::path::setAdditionalDeviceRoots({ roots });
        EXPECT_TRUE(librarian->addDefaultDevice(computer.path().toStdString() + "/Library"));
        std::vector<std::string> paths;
        for (int d = 0; d < drives; ++d) {
            paths.push_back(roots.toStdString() + "/" + name + std::to_string(d));
            QDir().mkpath(QString::fromStdString(paths.back()));
        }
        std::vector<Database::TrackWithPerformanceData> pairs;
        std::map<std::vector<std::string>, std::vector<std::shared_ptr<Track>>> crates;
        for (int i = 0; i < kTracks; ++i) {
            auto track = std::make_shared<Track>();
            const std::string file = "Song " + std::to_string(100 + i) + ".mp3";
            track->_path.setValue(paths[static_cast<std::size_t>(i % drives)] + "/Music/" + file);
            track->_filename.setValue(file);
            track->_title.setValue("Song " + std::to_string(100 + i));
            pairs.emplace_back(track, std::make_shared<PerformanceData>());
            crates[cratePathOf(i)].push_back(track);
        }
        EXPECT_EQ(librarian->addTracksWithPerformanceData(pairs, NormalDatabase, DatabaseInterruptor()), Ok);
        for (const auto& [path, tracks] : crates)
            EXPECT_EQ(
                librarian->addTracksToCrateWithListPath(tracks, path, NormalDatabase, List::kIndexBehindLastEntry), Ok);
        for (int i = 0; i < kPlaylistTracks; ++i)
            EXPECT_EQ(librarian->addTrackToPlaylistWithListPath(pairs[static_cast<std::size_t>(i)].first, { "Set" },
                          NormalDatabase, List::kIndexBehindLastEntry),
                Ok);
        ulvoUtils::path::setAdditionalDeviceRoots({});
    }

    std::vector<std::string> crateTree()
    {
        ListStructureNode root;
        EXPECT_EQ(librarian->getListsStructure(Crate, NormalDatabase, kListSortingAlphabetical, root), Ok);
        std::vector<std::string> titles;
        titlesOf(root, "", titles);
        return titles;
    }

    // The titles of a list's tracks in the order asked for; without one,
    // sorted here.
    std::vector<std::string> contents(
        EListType type, const std::vector<std::string>& path, const TrackOrdering& ordering)
    {
        // A playlist is looked up on a drive: the computer holds none.
        List list;
        std::shared_ptr<Device> drive;
        for (const auto& device : librarian->getDevices())
            if (!device->isMain() && !drive)
                drive = device;
        EXPECT_EQ(type == Crate ? librarian->getListByListPath(type, path, NormalDatabase, list)
                                : librarian->getListByListPath(drive, type, path, NormalDatabase, list),
            Ok);
        const auto collection = librarian->getTrackCollectionForListWithOrdering(list, ordering, NormalDatabase,
            TrackCollection::createTrackCollectionAndRegisterAtLibrarian(
                *librarian, type == Crate ? TrackCollectionCrate : TrackCollectionNone, true),
            DatabaseInterruptor());
        std::vector<std::string> titles;
        for (std::size_t i = 0; collection && i < collection->size(); ++i) {
            const auto track = collection->getTrackAt(i);
            titles.push_back(track ? track->_title.getValue() : std::string("?"));
        }
        if (ordering.empty())
            std::sort(titles.begin(), titles.end());
        return titles;
    }

    QTemporaryDir computer;
    librariantest::LogCollector log;
    std::shared_ptr<Librarian> librarian = std::make_shared<Librarian>(
        log.callback(), std::make_shared<ulvoFileFactory>(false), Librarian::createPlayedIndicator());
};

} // namespace

TEST(ListGroups, TwoAndTwelveDrivesGiveTheSameListAnswers)
{
    QTemporaryDir roots;
    Spread few(roots.path(), "USB", 2);
    Spread many(roots.path(), "STICK", 12);
    const auto connection = many.librarian->getMultipleDatabaseConnection();
    ASSERT_TRUE(connection);
    ASSERT_GT(connection->getNumberOfGroups(), 1u);

    const std::vector<std::string> tree = few.crateTree();
    ASSERT_EQ(tree.size(), 3u + 3u * 4u);
    EXPECT_EQ(tree.front(), "Genre 0");
    EXPECT_EQ(tree[1], "  Sub 0");
    EXPECT_EQ(many.crateTree(), tree);

    EXPECT_EQ(few.librarian->getRootListNames(NormalDatabase, Crate),
        (std::vector<std::string> { "Genre 0", "Genre 1", "Genre 2" }));
    EXPECT_EQ(many.librarian->getRootListNames(NormalDatabase, Crate),
        few.librarian->getRootListNames(NormalDatabase, Crate));
    // Device after device: compared as sets.
    auto subNames = [](Spread& spread) {
        auto names = spread.librarian->getSubListNamesOfList(NormalDatabase, Crate, { "Genre 1" });
        std::sort(names.begin(), names.end());
        return names;
    };
    EXPECT_EQ(subNames(few), (std::vector<std::string> { "Sub 0", "Sub 1", "Sub 2", "Sub 3" }));
    EXPECT_EQ(subNames(many), subNames(few));
    EXPECT_EQ(many.librarian->getRootListNames(NormalDatabase, Playlist), std::vector<std::string> { "Set" });

    const TrackOrdering byTitle { { TrackColumnTitle, OrderDescending } };
    for (const TrackOrdering& ordering : { TrackOrdering {}, byTitle }) {
        const auto whole = few.contents(Crate, { "Genre 2" }, ordering);
        EXPECT_EQ(whole.size(), static_cast<std::size_t>(kTracks / 3));
        EXPECT_EQ(many.contents(Crate, { "Genre 2" }, ordering), whole);
        const auto sub = few.contents(Crate, { "Genre 2", "Sub 1" }, ordering);
        EXPECT_EQ(sub.size(), static_cast<std::size_t>(kTracks / 12));
        EXPECT_EQ(many.contents(Crate, { "Genre 2", "Sub 1" }, ordering), sub);
        const auto set = few.contents(Playlist, { "Set" }, ordering);
        EXPECT_EQ(set.size(), static_cast<std::size_t>(kPlaylistTracks));
        EXPECT_EQ(many.contents(Playlist, { "Set" }, ordering), set);
    }
    EXPECT_EQ(many.contents(Crate, { "Genre 2" }, byTitle).front(), "Song 135");
}

} // namespace facadetest
