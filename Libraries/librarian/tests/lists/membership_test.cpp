// Tracks in lists on real library files: adding at positions with and
// without shifting, crates taking a track once, tracks of another library
// through reference rows, removing, moving ranges, renumbering by a
// collection's order, played tracks and tracks spread over the crates of
// one path in the libraries that hold them.
#include "listtestsupport.h"

#include "librarian/facade/trackcollection.h"
#include "ulvo/pathutils.h"

using namespace librarian;

namespace
{

class ListMembership : public listtest::ListTest
{
protected:
    void SetUp() override
    {
        ListTest::SetUp();
        librarian->registerListChangeObserver(observer);
    }

    // (entry id, track row id, number, origin id, origin uuid) in number order.
    struct Row {
        long long id;
        long long trackId;
        int number;
        long long originId;
        std::string uuid;
        bool operator==(const Row& other) const
        {
            return id == other.id && trackId == other.trackId && number == other.number && originId == other.originId
                && uuid == other.uuid;
        }
    };
    std::vector<Row> rows(const List& list)
    {
        std::vector<ListTrackList::Pointer> records;
        EXPECT_EQ(
            ListTrackList::findAllByListIdOrderedByPlayOrder(*connection, list.getId(), list.getType(), records), Ok);
        std::vector<Row> result;
        for (const auto& r : records)
            result.push_back({ r->_id.getValue(), r->_trackId.getValue(), r->_trackNumber.getValue(),
                r->_trackIdInOriginDatabase.getValue(), r->_databaseUuid.getValue() });
        return result;
    }
    // The track row ids of the list in number order.
    std::vector<long long> order(const List& list)
    {
        std::vector<long long> result;
        for (const Row& row : rows(list))
            result.push_back(row.trackId);
        return result;
    }
    std::vector<long long> ids(const std::vector<std::shared_ptr<Track>>& members)
    {
        std::vector<long long> result;
        for (const auto& track : members)
            result.push_back(track->_id.getValue());
        return result;
    }
    std::shared_ptr<List> filled(EListType type, const std::vector<std::shared_ptr<Track>>& members)
    {
        auto list = makeList(type, "L" + std::to_string(nextList++));
        std::vector<std::shared_ptr<ListTrackList>> records;
        for (std::size_t i = 0; i < members.size(); ++i)
            records.push_back(entry(*list, *members[i], static_cast<int>(i + 1)));
        EXPECT_EQ(insert(records), Ok);
        return list;
    }

    std::shared_ptr<listtest::ListObserver> observer = std::make_shared<listtest::ListObserver>();
    int nextList = 0;
};

TEST_F(ListMembership, AddsAtPositions)
{
    const auto old = tracks(5);
    const auto added = tracks(2);
    struct Case {
        int position;
        bool shift;
        std::vector<long long> expected;
    };
    const auto o = ids(old);
    const auto a = ids(added);
    for (const Case& c :
        std::vector<Case> { { List::kIndexBehindLastEntry, true, { o[0], o[1], o[2], o[3], o[4], a[0], a[1] } },
            { 2, true, { o[0], o[1], a[0], a[1], o[2], o[3], o[4] } } }) {
        auto list = filled(Playlist, old);
        ASSERT_EQ(list->addTracks(added, c.position, false, c.shift), Ok);
        EXPECT_EQ(order(*list), c.expected) << c.position;
        EXPECT_EQ(list->getHighestTrackNumber(), 7);
    }
    // Without the shift the new entries take 3 and 4 beside the old ones.
    auto list = filled(Playlist, old);
    ASSERT_EQ(list->addTracks(added, 2, false, false), Ok);
    std::vector<int> numbers;
    for (const Row& row : rows(*list))
        numbers.push_back(row.number);
    EXPECT_EQ(numbers, (std::vector<int> { 1, 2, 3, 3, 4, 4, 5 }));
    EXPECT_FALSE(observer->countChanged.empty());
}

TEST_F(ListMembership, CrateTakesATrackOncePlaylistTwice)
{
    const auto members = tracks(2);
    auto playlist = makeList(Playlist, "P");
    ASSERT_EQ(playlist->addTracks({ members[0], members[0] }, -1, false, true), Ok);
    EXPECT_EQ(order(*playlist).size(), 2u);
    auto crate = makeList(Crate, "C");
    ASSERT_EQ(crate->addTracks(members, -1, true, true), Ok);
    // By crate path again: the crate of the path tells of its count, but
    // takes no track twice.
    ASSERT_EQ(crate->addTracks(members, -1, true, true), Ok);
    EXPECT_EQ(order(*crate), ids(members));
    // Into this very crate: nothing new, nothing told.
    observer->countChanged.clear();
    observer->pathCountChanged.clear();
    ASSERT_EQ(crate->addTracks(members, -1, false, true), Ok);
    EXPECT_EQ(order(*crate), ids(members));
    EXPECT_TRUE(observer->pathCountChanged.empty());
    EXPECT_EQ(playlist->addTracks(std::vector<std::shared_ptr<Track>> {}, -1, false, true), Ok);
    EXPECT_EQ(playlist->addTracks({ nullptr }, -1, false, true), TrackNotValid);
}

TEST_F(ListMembership, TrackOfAnotherLibraryBecomesAReference)
{
    auto other = trackLibrary("Other", false);
    auto otherConnection = meta(other);
    auto foreign = stored(*otherConnection, "Other/far.mp3", "Far");
    const std::string otherUuid = otherConnection->getUuid();
    auto playlist = makeList(Playlist, "P");
    const auto local = tracks(1);
    ASSERT_EQ(playlist->addTracks({ local[0], foreign }, -1, false, true), Ok);
    const auto stored = rows(*playlist);
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[0].uuid, connection->getUuid());
    EXPECT_EQ(stored[1].uuid, otherUuid);
    EXPECT_EQ(stored[1].originId, foreign->_id.getValue());
    EXPECT_EQ(sql("SELECT COUNT(*) FROM Track WHERE isExternalTrack = 1 AND id = " + std::to_string(stored[1].trackId)
                  + " AND uuidOfExternalDatabase = '" + otherUuid + "'"),
        1);
}

TEST_F(ListMembership, UniversalIdsAddAsTheirTracksDo)
{
    auto other = trackLibrary("Other", false);
    auto otherConnection = meta(other);
    auto foreign = stored(*otherConnection, "Other/far.mp3", "Far");
    const auto local = tracks(3);
    const auto universal = [](const std::shared_ptr<Track>& track) {
        return track->getDatabase().lock()->convertIdToUniversalId(track->_id.getValue());
    };
    auto byTrack = makeList(Playlist, "T");
    ASSERT_EQ(byTrack->addTracks({ local[0], local[1] }, -1, false, true), Ok);
    ASSERT_EQ(byTrack->addTracks({ foreign, local[2] }, 1, false, true), Ok);
    // The reference row the foreign track got here stands for that track.
    const long long reference = rows(*byTrack)[1].trackId;
    const std::shared_ptr<Track> referenceTrack
        = librarian->getTrackByUniversalId(database->convertIdToUniversalId(reference));
    ASSERT_TRUE(referenceTrack);
    ASSERT_EQ(byTrack->addTracks({ referenceTrack }, 0, false, true), Ok);

    auto byId = makeList(Playlist, "U");
    ASSERT_EQ(byId->addTracks(std::vector<long long> { universal(local[0]), universal(local[1]) }, -1), Ok);
    // An id no library knows is skipped.
    ASSERT_EQ(byId->addTracks(std::vector<long long> { universal(foreign), 987654321, universal(local[2]) }, 1), Ok);
    ASSERT_EQ(byId->addTracks(std::vector<long long> { database->convertIdToUniversalId(reference) }, 0), Ok);
    const auto withoutEntryIds = [this](const List& list) {
        std::vector<Row> result = rows(list);
        for (Row& row : result)
            row.id = 0;
        return result;
    };
    EXPECT_EQ(withoutEntryIds(*byId), withoutEntryIds(*byTrack));
    EXPECT_EQ(rows(*byId).size(), 5u);
    EXPECT_EQ(rows(*byId)[0].trackId, reference);
    // More ids than one statement binds: read in parts, none lost.
    auto many = makeList(Playlist, "M");
    ASSERT_EQ(many->addTracks(std::vector<long long>(801, universal(local[1])), -1), Ok);
    EXPECT_EQ(order(*many), std::vector<long long>(801, local[1]->_id.getValue()));
}

TEST_F(ListMembership, RemovesAndRenumbersInPlace)
{
    const auto members = tracks(4);
    auto list = filled(Playlist, { members[0], members[1], members[0], members[2], members[3] });
    const auto before = rows(*list);
    ASSERT_EQ(list->removeTracksByUniversalId({ database->convertIdToUniversalId(members[0]->_id.getValue()) }), Ok);
    auto after = rows(*list);
    ASSERT_EQ(after.size(), 3u);
    for (std::size_t i = 0; i < after.size(); ++i) {
        EXPECT_EQ(after[i].number, static_cast<int>(i + 1));
        EXPECT_EQ(after[i].id, before[i == 0 ? 1 : i + 2].id);
    }
    ASSERT_EQ(list->removeTracksByTrackNumber({ 2 }), Ok);
    EXPECT_EQ(order(*list), (std::vector<long long> { members[1]->_id.getValue(), members[3]->_id.getValue() }));
    EXPECT_EQ(rows(*list).back().number, 2);
    EXPECT_EQ(list->removeTracksByTrackNumber({}), Ok);
    EXPECT_EQ(list->removeTracksByUniversalId({}), Ok);
}

TEST_F(ListMembership, MovesRangesKeepingEntries)
{
    const auto members = tracks(5);
    auto list = filled(Playlist, members);
    ASSERT_EQ(
        exec("UPDATE ListTrackList SET databaseUuid = 'far', trackIdInOriginDatabase = 99 WHERE trackNumber = 2"), Ok);
    const auto before = rows(*list);
    ASSERT_EQ(list->moveRanges({ { 0, 1 } }, 3), Ok);
    const auto after = rows(*list);
    const std::vector<std::size_t> expected { 2, 0, 1, 3, 4 };
    ASSERT_EQ(after.size(), 5u);
    for (std::size_t i = 0; i < after.size(); ++i) {
        Row moved = before[expected[i]];
        moved.number = static_cast<int>(i + 1);
        EXPECT_EQ(after[i], moved) << i;
    }
    EXPECT_EQ(sql("SELECT trackCount FROM List WHERE id = " + std::to_string(list->getId())), 5);
    EXPECT_EQ(list->moveRanges({ { 0, 1 } }, 6), TargetBeyondList);
    EXPECT_EQ(list->moveRanges({}, 1), NoRanges);
    EXPECT_EQ(list->moveRanges({ { 7, 9 } }, 1), NoRanges);
}

TEST_F(ListMembership, PlayedTrackEntersTheHistoryWithNumberZero)
{
    const auto members = tracks(1);
    auto history = makeList(HistoryList, "Today");
    const long long universalId = database->convertIdToUniversalId(members[0]->_id.getValue());
    ASSERT_EQ(history->addEntryForTrackWithUniversalIdAndTime(universalId, 1'600'000'000), Ok);
    const auto stored = rows(*history);
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].number, 0);
    EXPECT_EQ(stored[0].uuid, connection->getUuid());
    EXPECT_EQ(observer->countChanged, (std::vector<long long> { history->getUniqueId() }));
    EXPECT_EQ(history->addEntryForTrackWithUniversalIdAndTime(123456789, 0), UniversalIdNotInDatabase);
}

TEST_F(ListMembership, FillsANewListInArgumentOrder)
{
    const auto members = tracks(3);
    auto list = makeList(Playlist, "Imported");
    std::vector<long long> universalIds;
    for (auto it = members.rbegin(); it != members.rend(); ++it)
        universalIds.push_back(database->convertIdToUniversalId((*it)->_id.getValue()));
    universalIds.push_back(987654321);
    ASSERT_EQ(list->setAndInsertTracksWithoutDatabaseCheck(universalIds), Ok);
    EXPECT_EQ(order(*list),
        (std::vector<long long> {
            members[2]->_id.getValue(), members[1]->_id.getValue(), members[0]->_id.getValue() }));
    ASSERT_EQ(list->addTracksWithoutCheck({ members[0] }, true), Ok);
    EXPECT_EQ(rows(*list).back().number, 4);
}

TEST_F(ListMembership, RenumbersInTheCollectionsOrderInPlace)
{
    auto b = stored(*connection, "Music/b.mp3", "B");
    auto a = stored(*connection, "Music/a.mp3", "A");
    auto c = stored(*connection, "Music/c.mp3", "C");
    auto list = filled(Playlist, { b, a, c, a });
    // Numbers with holes and an entry from another library.
    ASSERT_EQ(exec("UPDATE ListTrackList SET trackNumber = trackNumber * 10"), Ok);
    ASSERT_EQ(
        exec("UPDATE ListTrackList SET databaseUuid = 'far', trackIdInOriginDatabase = 99 WHERE trackNumber = 30"), Ok);
    const auto before = rows(*list);

    auto collection = list->getTrackCollection(
        { { TrackColumnTitle, OrderDescending }, { TrackColumnPlaylistPosition, OrderAscending } },
        DatabaseInterruptor());
    ASSERT_TRUE(collection);
    struct Invalidations : TrackCollectionChangeObserverInterface {
        void onTrackCollectionInvalidated(std::shared_ptr<TrackCollection>) override { ++count; }
        int count = 0;
    };
    auto invalidations = std::make_shared<Invalidations>();
    collection->addTrackCollectionObserver(invalidations);
    observer->countChanged.clear();
    ASSERT_EQ(list->renumberByOrder(collection), Ok);

    // C, B, then both entries of A in their former order.
    const std::vector<std::size_t> expected { 2, 0, 1, 3 };
    const auto after = rows(*list);
    ASSERT_EQ(after.size(), 4u);
    for (std::size_t i = 0; i < after.size(); ++i) {
        Row renumbered = before[expected[i]];
        renumbered.number = static_cast<int>(i + 1);
        EXPECT_EQ(after[i], renumbered) << i;
        EXPECT_EQ(collection->getPlayOrderOfTrackAt(i), static_cast<int>(i + 1));
    }
    EXPECT_GT(invalidations->count, 0);
    EXPECT_TRUE(observer->countChanged.empty()) << "nothing is notified";

    List copy(*list);
    auto empty = makeList(Playlist, "Empty");
    for (const auto& [target, given] : std::vector<std::pair<List*, std::shared_ptr<TrackCollection>>> {
             { list.get(), nullptr }, { &copy, collection }, { empty.get(), collection },
             { empty.get(), empty->getTrackCollection(DatabaseInterruptor()) } })
        EXPECT_EQ(target->renumberByOrder(given), TrackCollectionUnavailable);
    EXPECT_EQ(rows(*list), after);
}

class CrateSpread : public ListMembership
{
protected:
    // The track row ids of the crate Sets;Techno of the library in order ({ -1 } without it).
    std::vector<long long> crateTracks(const std::shared_ptr<Database>& library)
    {
        List crate;
        if (List::findByPath(*meta(library), Crate, techno, crate) != Ok)
            return { -1 };
        std::vector<ListTrackList::Pointer> records;
        EXPECT_EQ(ListTrackList::findAllByListIdOrderedByPlayOrder(*meta(library), crate.getId(), Crate, records), Ok);
        std::vector<long long> result;
        for (const auto& record : records)
            result.push_back(record->_trackId.getValue());
        return result;
    }

    const std::vector<std::string> techno { "Sets", "Techno" };
};

TEST_F(CrateSpread, EachTrackGoesToTheCrateOfItsLibrary)
{
    auto drive = trackLibrary("Drive", false);
    auto far = stored(*meta(drive), "Drive/far.mp3", "Far");
    auto sets = makeList(Crate, "Sets");
    auto technoCrate = makeList(Crate, "Techno", sets);
    const auto local = tracks(2);
    // A reference here to the drive's track stands for that track.
    auto playlist = makeList(Playlist, "P");
    ASSERT_EQ(playlist->addTracks({ far }, -1, false, true), Ok);
    auto reference = database->getTrackByUniversalId(database->convertIdToUniversalId(rows(*playlist)[0].trackId));
    ASSERT_TRUE(reference && reference->_isExternalTrack.getValue());

    observer->pathCountChanged.clear();
    ASSERT_EQ(technoCrate->addTracksToListTypeCrate({ local[0], nullptr, reference, local[1] }, true), Ok);
    EXPECT_EQ(crateTracks(database), ids(local));
    EXPECT_EQ(crateTracks(drive), ids({ far }));
    EXPECT_EQ(count(drive, "SELECT COUNT(*) FROM ListHierarchy"), 1) << "the drive's crates are nested";
    EXPECT_FALSE(observer->pathCountChanged.empty());

    // What the crates show already is not entered again.
    ASSERT_EQ(technoCrate->addTracksToListTypeCrate({ far, local[1] }, false), Ok);
    EXPECT_EQ(crateTracks(database), ids(local));
    EXPECT_EQ(crateTracks(drive), ids({ far }));
}

TEST_F(CrateSpread, AMirrorCrateTakesReferencesOfTracksOnItsDevice)
{
    // "Mirror" is a drive of its own: a track moved out of the mirror goes to
    // that drive's library, never to one at the root of this machine.
    struct DriveRoots {
        explicit DriveRoots(const QString& root) { ulvoUtils::path::setAdditionalDeviceRoots({ root }); }
        ~DriveRoots() { ulvoUtils::path::setAdditionalDeviceRoots({}); }
    } const roots(dir.path());
    auto device = std::make_shared<Device>(path("Mirror"), false);
    auto own = library("Mirror/Own");
    auto mirror = library("Mirror/Mirror", SeratoDatabase);
    ASSERT_TRUE(own && mirror);
    device->addDatabase(own);
    device->addDatabase(mirror);
    librarian->addDevice(device);
    auto near = stored(*meta(own), "Mirror/near.mp3", "Near");
    List crate;
    ASSERT_EQ(List::findOrCreateByTitlePath(*meta(mirror), Crate, techno, crate), Ok);

    // The computer's library has no mirror library of that type: skipped.
    const auto elsewhere = tracks(1);
    ASSERT_EQ(crate.addTracksToListTypeCrate({ near, elsewhere[0] }, false), Ok);
    const auto entered = crateTracks(mirror);
    ASSERT_EQ(entered.size(), 1u);
    EXPECT_EQ(count(mirror,
                  "SELECT COUNT(*) FROM Track WHERE isExternalTrack = 1 AND id = " + std::to_string(entered[0])
                      + " AND idTrackInExternalDatabase = " + std::to_string(near->_id.getValue())
                      + " AND uuidOfExternalDatabase = '" + meta(own)->getUuid() + "'"),
        1);
    EXPECT_EQ(crateTracks(database), std::vector<long long> { -1 });

    // A mirror's own track moves into the library of its drive first; the
    // mirror's row then stands for the library's row.
    auto sets = makeList(Crate, "Sets");
    auto technoCrate = makeList(Crate, "Techno", sets);
    auto mirrored = stored(*meta(mirror), "Mirror/mirrored.mp3", "Mirrored");
    EXPECT_EQ(technoCrate->addTracksToListTypeCrate({ elsewhere[0], mirrored }, true), Ok);
    EXPECT_EQ(
        count(mirror, "SELECT isExternalTrack FROM Track WHERE id = " + std::to_string(mirrored->_id.getValue())), 1);
}

} // namespace
