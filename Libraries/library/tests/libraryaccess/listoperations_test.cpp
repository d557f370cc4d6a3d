// The runner's list operations on a real library.
#include "listoperationstestsupport.h"

#include "library/libraryaccess/asynchronouslibrarianrunner.h"
#include "library/libraryaccess/listoperationbodies.h"
#include "library/libraryaccess/listsmodel.h"
#include "library/libraryaccess/operationlocks.h"
#include "library/libraryaccess/operationtask.h"
#include "library/librarycontrol/librariancontroller.h"

#include "librarian/facade/device.h"

#include "testsupport/logcapture.h"
#include "testsupport/waituntil.h"

#include <QDateTime>

#include <chrono>
#include <thread>

using namespace libraryaccesstest;
using librarian::Crate;
using librarian::HistoryList;
using librarian::Playlist;
using librarian::PrepareList;
using Runner = AsynchronousLibrarianRunner;

namespace
{

const QString kMarker = QString::fromUtf8(ListsModel::kRootCrateTitleIdOfMergedCrates);

class ListOperations : public ListLibraryFixture
{
protected:
    QVector<std::int64_t> ids(const std::vector<std::int64_t>& values) const
    {
        return QVector<std::int64_t>(values.begin(), values.end());
    }
    // A librarian that no longer exists.
    static std::weak_ptr<librarian::Librarian> gone() { return {}; }
};

} // namespace

TEST(ListInformationValues, EmptyValuesAndMarker)
{
    EXPECT_EQ(PlaylistInformation(), PlaylistInformation(-1, -1, 0));
    const ListInformation empty;
    EXPECT_FALSE(empty.isValid());
    EXPECT_TRUE(empty.getSource().isEmpty() && empty.getPath().isEmpty() && empty.getTitle().isEmpty());
    EXPECT_EQ(ListInformation("s", { "a" }, true), ListInformation("s", { "a" }, QString(), true));
    EXPECT_EQ(QByteArray(ListsModel::kRootCrateTitleIdOfMergedCrates), QByteArray("®©Collection©®"));
}

TEST(ListPathConversion, Utf8UpToTheFirstZero)
{
    const QStringList path { QString::fromUtf8("Süß"), QString("a") + QChar(0) + "b", "" };
    EXPECT_EQ(ulvoLibraryAccess::fromQStringListToVectorOfStrings(path), (std::vector<std::string> { "Süß", "a", "" }));
}

TEST_F(ListOperations, AddingToAPlaylist)
{
    const auto playlist = makeList(Playlist, { "Set" });
    const auto tracks = trackIds({ "a.mp3", "b.mp3", "c.mp3", "d.mp3" });
    const std::int64_t uniqueId = playlist->getUniqueId();
    ASSERT_NE(uniqueId, -1);

    // By unique id, at the end.
    auto receiver = run([&](ListResultReceiver* r) {
        Runner::addTracksByUniversalIdToPlaylistByUniquePlaylistId(
            librarian, uniqueId, ids({ tracks[0], tracks[1] }), { r, &ListResultReceiver::onPlaylist });
    });
    EXPECT_EQ(receiver.playlist, PlaylistInformation(uniqueId, -1, 2));
    // The list form without a position reports -1.
    receiver = run([&](ListResultReceiver* r) {
        Runner::addTracksByUniversalIdToPlaylistByUniquePlaylistId(
            playlist, ids({ tracks[2] }), { r, &ListResultReceiver::onPlaylist });
    });
    EXPECT_EQ(receiver.playlist, PlaylistInformation(uniqueId, -1, 1));
    // Three ids at a position, one of them unknown: all three are counted.
    receiver = run([&](ListResultReceiver* r) {
        Runner::addTracksByUniversalIdToPlaylistByUniquePlaylistId(
            playlist, ids({ tracks[3], 999999, tracks[3] }), 1, { r, &ListResultReceiver::onPlaylist });
    });
    EXPECT_EQ(receiver.playlist, PlaylistInformation(uniqueId, 1, 3));
    EXPECT_EQ(entryTitles(Playlist, "Set;"), "a.mp3,d.mp3,d.mp3,b.mp3,c.mp3");

    // An unknown unique id, and a librarian that has gone: the empty value.
    receiver = run([&](ListResultReceiver* r) {
        Runner::addTracksByUniversalIdToPlaylistByUniquePlaylistId(
            librarian, 424242, ids({ tracks[0] }), { r, &ListResultReceiver::onPlaylist });
    });
    EXPECT_EQ(receiver.playlist, PlaylistInformation());
    EXPECT_EQ(ulvoLibraryAccess::_addTrackByUniversalIdToPlaylistByUniquePlaylistId(gone(), uniqueId, ids({ 1 })),
        PlaylistInformation());
    EXPECT_EQ(ulvoLibraryAccess::_insertTrackByUniversalIdToPlaylistByUniquePlaylistId(nullptr, ids({ 1 }), 5),
        PlaylistInformation());
}

TEST_F(ListOperations, AddingToACrateStopsAtTheFirstFailure)
{
    testsupport::LogCapture log;
    const auto tracks = trackIds({ "a.mp3", "b.mp3" });
    const QVector<std::string> path { "Genres", "House" };
    auto receiver = run([&](ListResultReceiver* r) {
        Runner::addTracksByUniversalIdToCrateByListPath(
            librarian, path, ids({ tracks[0], 777777, tracks[1] }), { r, &ListResultReceiver::onBool });
    });
    EXPECT_FALSE(receiver.flag);
    // The first stays; the third was not tried.
    EXPECT_EQ(entryTitles(Crate, "Genres;House;"), "a.mp3");

    receiver = run([&](ListResultReceiver* r) {
        Runner::addTracksByUniversalIdToCrateByListPath(
            librarian, path, ids({ tracks[1] }), { r, &ListResultReceiver::onBool });
    });
    EXPECT_TRUE(receiver.flag);
    EXPECT_EQ(entryTitles(Crate, "Genres;House;"), "a.mp3,b.mp3");
    EXPECT_TRUE(ulvoLibraryAccess::_addTracksByUniversalIdToCrateByListPath(librarian, path, {}));
    // Once the librarian has gone: true, nothing added.
    EXPECT_TRUE(ulvoLibraryAccess::_addTracksByUniversalIdToCrateByListPath(gone(), path, ids({ tracks[0] })));
    EXPECT_FALSE(log.contains("List path is invalid"));
}

TEST_F(ListOperations, InvalidListPathsAreRefusedAndLogged)
{
    const auto tracks = trackIds({ "a.mp3" });
    makeList(Playlist, { "Keep" });
    struct Case {
        const char* name;
        std::function<bool()> refused;
    };
    const std::vector<Case> cases {
        { "crate, empty element",
            [&] {
                return !ulvoLibraryAccess::_addTracksByUniversalIdToCrateByListPath(
                    librarian, { "A", "" }, ids({ tracks[0] }));
            } },
        { "crate, separator",
            [&] {
                return !ulvoLibraryAccess::_addTracksByUniversalIdToCrateByListPath(
                    librarian, { "A;B" }, ids({ tracks[0] }));
            } },
        { "siblings",
            [&] {
                return ulvoLibraryAccess::_removeTracksByUniversalIdsFromListWithListPathAndListSiblings(
                           librarian, Playlist, { "Keep", "x;y" }, ids({ tracks[0] }), 1)
                    == -1;
            } },
        { "rename",
            [&] {
                return !ulvoLibraryAccess::_renameListByListPath(librarian, Playlist, { "" }, "New", 1).isValid();
            } },
        { "rename, title with separator",
            [&] {
                return !ulvoLibraryAccess::_renameListByListPath(librarian, Playlist, { "Keep" }, "a;b", 1).isValid();
            } },
        { "rename on device",
            [&] {
                return !ulvoLibraryAccess::_renameListByListPathOnDevice(librarian, { Playlist, { "Keep", ";" } },
                    QString::fromStdString(librarian->getDefaultDevice()->getPath()), "New", 1)
                            .isValid();
            } },
        { "move, source",
            [&] {
                const auto moved = ulvoLibraryAccess::_moveListByLstPathToListPath(
                    librarian, Playlist, { kMarker, "" }, { kMarker }, 1);
                return !moved.first.isValid() && !moved.second.isValid();
            } },
        { "move, target",
            [&] {
                const auto moved = ulvoLibraryAccess::_moveListByLstPathToListPath(
                    librarian, Playlist, { kMarker, "Keep" }, { kMarker, "a;" }, 1);
                return !moved.first.isValid() && !moved.second.isValid();
            } },
    };
    for (const Case& c : cases) {
        testsupport::LogCapture log;
        EXPECT_TRUE(c.refused()) << c.name;
        EXPECT_TRUE(log.contains("ulvo.library: List path is invalid, error code: 115"))
            << c.name << ": " << log.captured().join('\n').toStdString();
    }
    EXPECT_EQ(listCount(Playlist, "Keep;"), 1);
    EXPECT_EQ(listCount(Crate, "A;"), 0);
}

TEST_F(ListOperations, RemovingByTrackNumber)
{
    testsupport::LogCapture log;
    makeList(Playlist, { "One" });
    makeList(Playlist, { "Two" });
    const auto third = makeList(Playlist, { "Three" });
    const auto tracks = trackIds({ "a.mp3", "b.mp3", "c.mp3" });
    ASSERT_EQ(third->addTracks(std::vector<long long>(tracks.begin(), tracks.end()), -1), librarian::Ok);
    auto receiver = run([&](ListResultReceiver* r) {
        Runner::removeTracksByTrackNumberFromPlaylistByPlaylist(
            librarian, third, { 2 }, { r, &ListResultReceiver::onInt });
    });
    EXPECT_EQ(receiver.number, 2);
    EXPECT_EQ(entryTitles(Playlist, "Three;"), "a.mp3,c.mp3");

    const auto prepare = librarian->getOrCreatePreparelistOfDevice(librarian->getDefaultDevice());
    ASSERT_TRUE(prepare);
    ASSERT_EQ(prepare->addTracks(std::vector<long long> { tracks[0] }, -1), librarian::Ok);
    EXPECT_EQ(ulvoLibraryAccess::_removeTracksByTrackNumberFromPlaylistByPlaylist(librarian, prepare, { 1 }), 0);
    EXPECT_EQ(ulvoLibraryAccess::_removeTracksByTrackNumberFromPlaylistByPlaylist(gone(), third, { 1 }), -1);
    EXPECT_EQ(ulvoLibraryAccess::_removeTracksByTrackNumberFromPlaylistByPlaylist(librarian, nullptr, { 1 }), -1);
    EXPECT_FALSE(log.contains("Failed"));

    execute("m.db", "ALTER TABLE ListTrackList RENAME TO Broken");
    EXPECT_EQ(ulvoLibraryAccess::_removeTracksByTrackNumberFromPlaylistByPlaylist(librarian, third, { 1 }), -1);
    EXPECT_TRUE(log.contains("ulvo.library: Failed to remove tracks from playlist. Error code:"))
        << log.captured().join('\n').toStdString();
}

TEST_F(ListOperations, RemovingFromAListAndTheListsBelowIt)
{
    const auto tracks = trackIds({ "a.mp3", "b.mp3" });
    const std::vector<long long> both(tracks.begin(), tracks.end());
    // Crates: a crate below a crate holds tracks too.
    ASSERT_EQ(makeList(Crate, { "Top" })->addTracks(both, -1), librarian::Ok);
    ASSERT_EQ(makeList(Crate, { "Top", "Below" })->addTracks(both, -1), librarian::Ok);
    ASSERT_EQ(makeList(Crate, { "Other" })->addTracks(both, -1), librarian::Ok);
    const auto receiver = run([&](ListResultReceiver* r) {
        Runner::removeTracksByUniversalIdsFromListWithListPathAndListSiblings(librarian, Crate, { "Top" },
            ids({ tracks[0] }), librarian::NormalDatabase, { r, &ListResultReceiver::onInt });
    });
    EXPECT_EQ(receiver.number, 0);
    EXPECT_EQ(entryTitles(Crate, "Top;"), "b.mp3");
    EXPECT_EQ(entryTitles(Crate, "Top;Below;"), "b.mp3");
    EXPECT_EQ(entryTitles(Crate, "Other;"), "a.mp3,b.mp3");
    EXPECT_EQ(ulvoLibraryAccess::_removeTracksByUniversalIdsFromListWithListPathAndListSiblings(
                  gone(), Crate, { "Top" }, ids({ tracks[1] }), 1),
        0);
}

TEST_F(ListOperations, MovingRangesAndClearing)
{
    const auto playlist = makeList(Playlist, { "Set" });
    const auto tracks = trackIds({ "a.mp3", "b.mp3", "c.mp3", "d.mp3" });
    ASSERT_EQ(playlist->addTracks(std::vector<long long>(tracks.begin(), tracks.end()), -1), librarian::Ok);
    auto receiver = run([&](ListResultReceiver* r) {
        Runner::moveRangesInTrackCollection(playlist, { { 2, 3 } }, 0, { r, &ListResultReceiver::onInt });
    });
    EXPECT_EQ(receiver.number, 0);
    EXPECT_EQ(entryTitles(Playlist, "Set;"), "c.mp3,d.mp3,a.mp3,b.mp3");
    EXPECT_EQ(ulvoLibraryAccess::_moveRangesInTrackCollection(nullptr, { { 0, 0 } }, 1), -1);

    receiver = run([&](ListResultReceiver* r) { Runner::clearPlaylist(playlist, { r, &ListResultReceiver::onBool }); });
    EXPECT_TRUE(receiver.flag);
    EXPECT_EQ(entryTitles(Playlist, "Set;"), "NULL");
    EXPECT_FALSE(ulvoLibraryAccess::_clearPlaylist(nullptr));
}

TEST_F(ListOperations, Renaming)
{
    makeList(Crate, { "Genres", "House" });
    const QString device = QString::fromStdString(librarian->getDefaultDevice()->getPath());
    auto receiver = run([&](ListResultReceiver* r) {
        Runner::renameListByListPath(librarian, Crate, { "Genres", "House" }, "Deep", librarian::NormalDatabase,
            { r, &ListResultReceiver::onList });
    });
    EXPECT_EQ(receiver.list, ListInformation(kMarker, { "Genres", "House" }, "Deep", true));
    EXPECT_EQ(listCount(Crate, "Genres;Deep;"), 1);

    receiver = run([&](ListResultReceiver* r) {
        Runner::renameListByListPathOnDevice(librarian, Crate, { "Genres", "Deep" }, device, "Tech",
            librarian::NormalDatabase, { r, &ListResultReceiver::onList });
    });
    EXPECT_EQ(receiver.list, ListInformation(device, { "Genres", "Deep" }, "Tech", true));
    EXPECT_EQ(listCount(Crate, "Genres;Tech;"), 1);

    const std::vector<std::pair<const char*, ListInformation>> empties {
        { "unknown device",
            ulvoLibraryAccess::_renameListByListPathOnDevice(
                librarian, { Crate, { "Genres" } }, "/mnt/no-such-drive", "X", 1) },
        { "empty path", ulvoLibraryAccess::_renameListByListPath(librarian, Crate, {}, "X", 1) },
        { "gone", ulvoLibraryAccess::_renameListByListPath(gone(), Crate, { "Genres" }, "X", 1) },
    };
    for (const auto& [name, result] : empties)
        EXPECT_EQ(result, ListInformation()) << name;
    EXPECT_EQ(listCount(Crate, "Genres;"), 1);
}

TEST_F(ListOperations, MovingLists)
{
    makeList(Playlist, { "A" });
    makeList(Playlist, { "B" }, true);
    makeList(Playlist, { "Plain" });
    auto receiver = run([&](ListResultReceiver* r) {
        Runner::moveListByListPathToListPath(librarian, Playlist, { kMarker, "A" }, { kMarker, "B" },
            librarian::NormalDatabase, { r, &ListResultReceiver::onLists });
    });
    EXPECT_EQ(receiver.lists.first, ListInformation(QString(), { kMarker, "A" }, true));
    EXPECT_EQ(receiver.lists.second, ListInformation(QString(), { kMarker, "B" }, true));
    EXPECT_EQ(listCount(Playlist, "B;A;"), 1);

    // By device path: back to the top.
    const QString device = QString::fromStdString(librarian->getDefaultDevice()->getPath());
    auto moved
        = ulvoLibraryAccess::_moveListByLstPathToListPath(librarian, Playlist, { device, "B", "A" }, { device }, 1);
    EXPECT_TRUE(moved.first.isValid() && moved.second.isValid());
    EXPECT_EQ(listCount(Playlist, "A;"), 1);

    // A drive without a device: nothing moved, both values valid.
    moved = ulvoLibraryAccess::_moveListByLstPathToListPath(
        librarian, Playlist, { "/mnt/no-such-drive", "A" }, { "/mnt/no-such-drive", "B" }, 1);
    EXPECT_TRUE(moved.first.isValid() && moved.second.isValid());
    EXPECT_EQ(listCount(Playlist, "A;"), 1);

    // Refused by the library (into itself), gone, empty paths: the pair of empty values.
    const std::vector<std::pair<const char*, QPair<ListInformation, ListInformation>>> empties {
        { "into itself",
            ulvoLibraryAccess::_moveListByLstPathToListPath(
                librarian, Playlist, { kMarker, "A" }, { kMarker, "A" }, 1) },
        { "gone", ulvoLibraryAccess::_moveListByLstPathToListPath(gone(), Playlist, { kMarker, "A" }, { kMarker }, 1) },
        { "empty source", ulvoLibraryAccess::_moveListByLstPathToListPath(librarian, Playlist, {}, { kMarker }, 1) },
        { "empty target",
            ulvoLibraryAccess::_moveListByLstPathToListPath(librarian, Playlist, { kMarker, "A" }, {}, 1) },
        // Only playlist folders hold lists.
        { "into a plain playlist",
            ulvoLibraryAccess::_moveListByLstPathToListPath(
                librarian, Playlist, { kMarker, "A" }, { kMarker, "Plain" }, 1) },
    };
    for (const auto& [name, result] : empties)
        EXPECT_TRUE(!result.first.isValid() && !result.second.isValid()) << name;
    EXPECT_EQ(listCount(Playlist, "A;"), 1);
}

TEST_F(ListOperations, PlayedTrackWithoutAControllerMakesNoHistoryList)
{
    const auto track = addTrack("a.mp3");
    const auto receiver = run([&](ListResultReceiver* r) {
        Runner::addTrackToCurrentHistorylist(librarian, track, 1000, nullptr, { r, &ListResultReceiver::onBool });
    });
    EXPECT_FALSE(receiver.flag);
    EXPECT_FALSE(librarian->getCurrentHistorylist());
    EXPECT_EQ(query("m.db", "SELECT count(*) FROM List WHERE type = 2"), "0");
}

TEST_F(ListOperations, PlayedTrackMakesTheSessionsHistoryList)
{
    const auto first = addTrack("a.mp3");
    const auto second = addTrack("b.mp3");
    const ulvo::refptr<LibrarianController> controller(new LibrarianController(librarian));
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    auto receiver = run([&](ListResultReceiver* r) {
        Runner::addTrackToCurrentHistorylist(librarian, first, before, controller, { r, &ListResultReceiver::onBool });
    });
    const qint64 after = QDateTime::currentSecsSinceEpoch();
    EXPECT_TRUE(receiver.flag);
    const auto historylist = librarian->getCurrentHistorylist();
    ASSERT_TRUE(historylist);
    const QString title = QString::fromStdString(historylist->getTitle());
    ASSERT_TRUE(title.startsWith("%%%TITLE_NOT_EDITED%%%")) << title.toStdString();
    const qint64 seconds = title.mid(22).toLongLong();
    EXPECT_GE(seconds, before);
    EXPECT_LE(seconds, after);

    // The next play goes into the same list.
    receiver = run([&](ListResultReceiver* r) {
        Runner::addTrackToCurrentHistorylist(librarian, second, after, controller, { r, &ListResultReceiver::onBool });
    });
    EXPECT_TRUE(receiver.flag);
    EXPECT_EQ(query("m.db", "SELECT count(*) FROM List WHERE type = 2"), "1");
    EXPECT_EQ(entryTitles(HistoryList, historylist->getPath()), "a.mp3,b.mp3");
    EXPECT_FALSE(ulvoLibraryAccess::_addTrackToCurrentHistorylist(gone(), first, 1, controller));
    EXPECT_FALSE(ulvoLibraryAccess::_addTrackToCurrentHistorylist(librarian, nullptr, 1, controller));
}

TEST_F(ListOperations, PlayedTrackInTheHistoryListOfItsOwnLibrary)
{
    testsupport::LogCapture log;
    const auto track = addTrack("a.mp3");
    const ulvo::refptr<LibrarianController> controller(new LibrarianController(librarian));
    auto receiver = run([&](ListResultReceiver* r) {
        Runner::addTrackToHistorylistOfTracksDevice(
            librarian, track, 1000, controller, { r, &ListResultReceiver::onBool });
    });
    // Never made here.
    EXPECT_FALSE(receiver.flag);
    EXPECT_TRUE(log.contains("ulvo.library: Failed addTrackToCurrentHistorylistOfTracksDevice errorCode: 60"))
        << log.captured().join('\n').toStdString();
    EXPECT_EQ(query("m.db", "SELECT count(*) FROM List WHERE type = 2"), "0");

    ASSERT_TRUE(librarian->getOrCreateHistorylistOfDevice(librarian->getDefaultDevice(), "Tonight"));
    receiver = run([&](ListResultReceiver* r) {
        Runner::addTrackToHistorylistOfTracksDevice(
            librarian, track, 1000, nullptr, { r, &ListResultReceiver::onBool });
    });
    EXPECT_TRUE(receiver.flag);
    EXPECT_EQ(entryTitles(HistoryList, "Tonight;"), "a.mp3");
}

TEST_F(ListOperations, HistoryEntriesWaitForTheTrackSaveLock)
{
    const auto track = addTrack("a.mp3");
    ASSERT_TRUE(librarian->getOrCreateHistorylistOfDevice(librarian->getDefaultDevice(), "Tonight"));
    std::unique_lock<std::mutex> saving(ulvoLibraryAccess::trackSaveLock());
    std::atomic<bool> done { false };
    std::thread player([&] {
        ulvoLibraryAccess::_addTrackToHistorylistOfTracksDevice(librarian, track, 1, nullptr);
        done = true;
    });
    // While a save holds the lock, no entry is written.
    EXPECT_FALSE(testsupport::waitUntil([&] { return done.load(); }, std::chrono::milliseconds(200)));
    EXPECT_EQ(entryTitles(HistoryList, "Tonight;"), "NULL");
    saving.unlock();
    player.join();
    EXPECT_EQ(entryTitles(HistoryList, "Tonight;"), "a.mp3");
}

TEST_F(ListOperations, NextHistorylistName)
{
    const auto device = librarian->getDefaultDevice();
    EXPECT_EQ(ulvoLibraryAccess::generateNextHistorylistName(*device, "B"), "B1");
    makeList(HistoryList, { "B1" });
    makeList(HistoryList, { "B2" });
    makeList(HistoryList, { "B4" });
    makeList(Playlist, { "B3" });
    EXPECT_EQ(ulvoLibraryAccess::generateNextHistorylistName(*device, "B"), "B3");
    EXPECT_EQ(ulvoLibraryAccess::generateNextHistorylistName(*device, "C"), "C1");
}

TEST(ListOperationFailure, AnInvalidPathRaisedInTheLibraryIsLoggedWithItsCode)
{
    testsupport::LogCapture log;
    ListResultReceiver receiver;
    ulvoLibraryAccess::startOperation<int>(AsynchronousLibrarianRunner::getSavePool(),
        ulvoLibraryAccess::OperationKind::Write,
        []() -> int {
            librarian::List::convertFromVectorListPathToStringListPath({ "A", "" });
            return 0;
        },
        -1, { &receiver, &ListResultReceiver::onInt });
    EXPECT_TRUE(pumpUntil([&] { return receiver.results.calls == 1; }));
    EXPECT_EQ(receiver.results.number, -1);
    EXPECT_TRUE(log.contains("Library operation failed: List path is invalid , error code: 115"))
        << log.captured().join('\n').toStdString();
    EXPECT_TRUE(pumpUntil([] { return ulvoUtils::future::liveForwarderCount() == 0; }));
}
