// Served folders on real temporary folders, listed to peers over real
// loopback connections: the pieces, the listeners of several peers and ids,
// the watcher's restarts, releases, and a folder or peer that goes away.
#include "nfsloopback.h"

#include "network/nfs/ulvonfslocaldirectory.h"

#include "testsupport/logcapture.h"
#include "testsupport/tempfolder.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace
{

using namespace nfstest;
using networktest::waitWithEvents;
using ulvoNfsMessages::eDirectoryContents;
using ulvoNfsMessages::eDirectoryRelease;
using ulvoNfsMessages::eObjectUnavailable;

// A folder of `folders` sub-folders ("d000", ...) and `files` files ("f000", ...).
void fill(const testsupport::TempFolder& folder, int folders, int files)
{
    for (int i = 0; i < folders; ++i)
        QDir(folder.path()).mkdir(QStringLiteral("d%1").arg(i, 3, 10, QLatin1Char('0')));
    for (int i = 0; i < files; ++i)
        folder.write(QStringLiteral("f%1").arg(i, 3, 10, QLatin1Char('0')), "x");
}

ulvo::refptr<ulvoNfsSubDirectory> serve(const QString& path)
{
    return ulvo::refptr<ulvoNfsSubDirectory>(new ulvoNfsSubDirectory(nullptr, QUrl::fromLocalFile(path)));
}

// Runs passes until none asks for more; the number of passes.
int processAll(ulvoNfsLocalDirectory& directory)
{
    int passes = 0;
    bool more = true;
    while (more && passes < 1000) {
        directory.process(more);
        ++passes;
    }
    return passes;
}

struct Piece {
    bool first;
    bool last;
    bool dirs;
    int count;
    bool operator==(const Piece& o) const
    {
        return first == o.first && last == o.last && dirs == o.dirs && count == o.count;
    }
};

std::ostream& operator<<(std::ostream& out, const Piece& p)
{
    return out << "{" << p.first << "," << p.last << "," << p.dirs << "," << p.count << "}";
}

std::vector<Piece> piecesOf(const std::vector<Message>& messages, quint32 id)
{
    std::vector<Piece> pieces;
    for (const Message& m : messages)
        if (m.type == eDirectoryContents && m.objectId == id)
            pieces.push_back({ m.isFirst, m.isLast, m.containsDirectories, int(m.entries.size()) });
    return pieces;
}

TEST(ServedDirectory, PiecesOfAtMostAHundredNamesFoldersFirst)
{
    struct Row {
        int folders;
        int files;
        std::vector<Piece> pieces;
    };
    const Row rows[] = {
        { 150, 30, { { true, false, true, 100 }, { false, false, true, 50 }, { false, true, false, 30 } } },
        { 0, 250, { { true, false, false, 100 }, { false, false, false, 100 }, { false, true, false, 50 } } },
        { 0, 0, { { true, true, false, 0 } } },
        { 100, 0, { { true, true, true, 100 } } },
        { 3, 2, { { true, false, true, 3 }, { false, true, false, 2 } } },
    };
    for (const Row& row : rows) {
        LoopbackPeer peer;
        const testsupport::TempFolder folder;
        fill(folder, row.folders, row.files);
        const auto served = serve(folder.path());
        served->registerListeningHost(peer.nfs, 7);
        const int passes = processAll(*served);
        EXPECT_EQ(passes, int(row.pieces.size())) << row.folders << "/" << row.files << ": one piece a pass";
        ASSERT_TRUE(peer.waitForReceived(row.pieces.size())) << row.folders << "/" << row.files;
        EXPECT_EQ(piecesOf(peer.received(), 7), row.pieces) << row.folders << "/" << row.files;

        // Every name once: folders, then files.
        QStringList names;
        for (const Message& m : peer.received())
            names += m.entries;
        names.sort();
        QStringList expected;
        for (int i = 0; i < row.folders; ++i)
            expected.append(QStringLiteral("d%1").arg(i, 3, 10, QLatin1Char('0')));
        for (int i = 0; i < row.files; ++i)
            expected.append(QStringLiteral("f%1").arg(i, 3, 10, QLatin1Char('0')));
        EXPECT_EQ(names, expected);
    }
}

TEST(ServedDirectory, HiddenEntriesAreLeftOutAndAFifoIsListedByNameOnly)
{
    LoopbackPeer peer;
    const testsupport::TempFolder folder;
    folder.write(QStringLiteral(".hidden"), "x");
    folder.write(QStringLiteral("seen"), "x");
    QDir(folder.path()).mkdir(QStringLiteral(".git"));
    ASSERT_EQ(mkfifo(QFile::encodeName(folder.file(QStringLiteral("pipe"))).constData(), 0600), 0);
    const auto served = serve(folder.path());
    served->registerListeningHost(peer.nfs, 1);
    processAll(*served);
    ASSERT_TRUE(peer.waitForReceived(1));
    ASSERT_EQ(peer.received().size(), 1u);
    QStringList names = peer.received().front().entries;
    names.sort();
    EXPECT_EQ(names, QStringList({ "pipe", "seen" }));
}

TEST(ServedDirectory, AFolderThatCannotBeReadListsEmpty)
{
    LoopbackPeer peer;
    const testsupport::TempFolder folder;
    const auto served = serve(folder.file(QStringLiteral("missing")));
    EXPECT_FALSE(served->isWatched());
    served->registerListeningHost(peer.nfs, 2);
    processAll(*served);
    ASSERT_TRUE(peer.waitForReceived(1));
    EXPECT_EQ(piecesOf(peer.received(), 2), (std::vector<Piece> { { true, true, false, 0 } }));
}

TEST(ServedDirectory, TwoPeersEachGetTheWholeListingOnePieceAPass)
{
    LoopbackPeer first(QUuid("{00000000-0000-4000-8000-0000000000a1}"));
    LoopbackPeer second(QUuid("{00000000-0000-4000-8000-0000000000a2}"));
    const testsupport::TempFolder folder;
    fill(folder, 150, 30);
    const auto served = serve(folder.path());
    served->registerListeningHost(first.nfs, 11);
    served->registerListeningHost(second.nfs, 22);
    bool more = false;
    served->process(more); // the pass that saw the registrations
    ASSERT_TRUE(first.waitForReceived(1) && second.waitForReceived(1));
    networktest::runEventsFor(std::chrono::milliseconds(100));
    EXPECT_EQ(first.received().size(), 1u);
    EXPECT_EQ(second.received().size(), 1u);
    EXPECT_TRUE(more);
    processAll(*served);
    ASSERT_TRUE(first.waitForReceived(3) && second.waitForReceived(3));
    EXPECT_EQ(piecesOf(first.received(), 11).size(), 3u);
    EXPECT_EQ(piecesOf(second.received(), 22).size(), 3u);
}

TEST(ServedDirectory, AFileAddedDuringAListingRestartsItFromTheFirstPiece)
{
    LoopbackPeer peer;
    const testsupport::TempFolder folder;
    fill(folder, 150, 30);
    const auto served = serve(folder.path());
    ASSERT_TRUE(served->isWatched());
    QSignalSpy changed(served.get(), &ulvoNfsLocalDirectory::changed);
    served->registerListeningHost(peer.nfs, 3);
    bool more = false;
    served->process(more);
    ASSERT_TRUE(peer.waitForReceived(1));
    const QString firstName = peer.received().front().entries.front();

    folder.write(QStringLiteral("new.mp3"), "x");
    ASSERT_TRUE(waitWithEvents([&] { return changed.count() > 0; })) << "the watcher saw the new file";
    processAll(*served);
    ASSERT_TRUE(peer.waitForReceived(4));
    const std::vector<Piece> pieces = piecesOf(peer.received(), 3);
    ASSERT_EQ(pieces.size(), 4u);
    EXPECT_TRUE(pieces[1].first) << "the listing starts over";
    EXPECT_EQ(peer.received()[1].entries.front(), firstName);
    EXPECT_EQ(pieces[3], (Piece { false, true, false, 31 }));
}

TEST(ServedDirectory, AnUnchangedListingRestartsNothing)
{
    LoopbackPeer peer;
    const testsupport::TempFolder folder;
    fill(folder, 2, 2);
    const auto served = serve(folder.path());
    QSignalSpy changed(served.get(), &ulvoNfsLocalDirectory::changed);
    served->registerListeningHost(peer.nfs, 4);
    processAll(*served);
    ASSERT_TRUE(peer.waitForReceived(2));

    // The first notification of a folder with entries counts as a change.
    served->onDirectoryContentChanged(folder.path());
    EXPECT_EQ(changed.count(), 1);
    processAll(*served);
    ASSERT_TRUE(peer.waitForReceived(4));

    // A file's content changes, the listing does not.
    QFile file(folder.file(QStringLiteral("f000")));
    ASSERT_TRUE(file.open(QIODevice::Append));
    file.write("more");
    file.close();
    networktest::runEventsFor(std::chrono::milliseconds(300));
    served->onDirectoryContentChanged(folder.path());
    EXPECT_EQ(changed.count(), 1);
    bool more = true;
    served->process(more);
    EXPECT_FALSE(more);
    networktest::runEventsFor(std::chrono::milliseconds(100));
    EXPECT_EQ(peer.received().size(), 4u);
}

TEST(ServedDirectory, APeerGoneMidListingIsWarnedOfOncePerPiece)
{
    LoopbackPeer peer;
    const testsupport::TempFolder folder;
    fill(folder, 0, 250);
    const auto served = serve(folder.path());
    served->registerListeningHost(peer.nfs, 5);
    bool more = false;
    served->process(more);
    peer.nfs->setIsUnavailable();
    const testsupport::LogCapture log;
    processAll(*served);
    EXPECT_EQ(log.count(QStringLiteral("ulvo.network.filetransfer: Host has disappeared")), 2);
    served->process(more);
    EXPECT_FALSE(more) << "the listener is idle afterwards";
    EXPECT_EQ(log.count(QStringLiteral("Host has disappeared")), 2);
}

TEST(ServedDirectory, RegistrationsAndReleases)
{
    LoopbackPeer peer;
    const testsupport::TempFolder folder;
    fill(folder, 1, 1);
    const auto served = serve(folder.path());
    served->registerListeningHost(peer.nfs, 1);
    {
        const testsupport::LogCapture log;
        served->registerListeningHost(peer.nfs, 1);
        EXPECT_EQ(log.captured(), QStringList({ "ulvo.network.filetransfer: Someones trying to double register !!" }));
    }
    EXPECT_EQ(served->numberOfRemotes(), 1);
    served->registerListeningHost(peer.nfs, 2);
    EXPECT_EQ(served->numberOfRemotes(), 2);
    EXPECT_EQ(served->numberOfListeningHosts(), 1);

    {
        const testsupport::LogCapture log;
        EXPECT_TRUE(served->processRequest(make(eDirectoryRelease, 9), peer.nfs.get()));
        EXPECT_EQ(log.captured(),
            QStringList({ "ulvo.network.filetransfer: Got eDirectoryRelease for non registered objected id!" }));
    }
    EXPECT_FALSE(served->processRequest(make(ulvoNfsMessages::eFileRelease, 1), peer.nfs.get()));
    // While the peer keeps another id, both listeners stay.
    EXPECT_TRUE(served->processRequest(make(eDirectoryRelease, 1), peer.nfs.get()));
    EXPECT_EQ(served->numberOfRemotes(), 2);
    EXPECT_TRUE(served->hasListeningHosts());
    EXPECT_TRUE(served->processRequest(make(eDirectoryRelease, 2), peer.nfs.get()));
    EXPECT_EQ(served->numberOfRemotes(), 0);
    EXPECT_FALSE(served->hasListeningHosts());

    LoopbackPeer stranger(QUuid("{00000000-0000-4000-8000-0000000000b1}"));
    const testsupport::LogCapture log;
    served->processRequest(make(eDirectoryRelease, 2), stranger.nfs.get());
    EXPECT_EQ(
        log.captured(), QStringList({ "ulvo.network.filetransfer: Got eDirectoryRelease for non registered host!" }));
}

TEST(ServedDirectory, APeerLeavingTheExchangeTakesItsListeners)
{
    LoopbackPeer peer;
    const testsupport::TempFolder folder;
    const auto served = serve(folder.path());
    served->registerListeningHost(peer.nfs, 1);
    served->registerListeningHost(peer.nfs, 2);
    served->unregisterListeningHost(peer.host);
    EXPECT_EQ(served->numberOfRemotes(), 0);
    EXPECT_EQ(served->numberOfListeningHosts(), 0);
}

TEST(ServedDirectory, EveryRegisteredIdHearsWhenTheDirectoryGoesAway)
{
    LoopbackPeer peer;
    const testsupport::TempFolder folder;
    fill(folder, 1, 0);
    {
        auto served = serve(folder.path());
        served->registerListeningHost(peer.nfs, 1);
        served->registerListeningHost(peer.nfs, 2);
        served.reset();
    }
    ASSERT_TRUE(waitWithEvents([&] {
        peer.received();
        return std::count_if(peer.received().begin(), peer.received().end(), [](const Message& m) {
            return m.type == eObjectUnavailable;
        }) == 2;
    }));

    // And when its folder is taken away from under it.
    peer.clearReceived();
    const QString gone = folder.file(QStringLiteral("d000"));
    const auto served = serve(gone);
    QSignalSpy unavailable(served.get(), &ulvoNfsSubDirectory::unavailable);
    served->registerListeningHost(peer.nfs, 3);
    ASSERT_TRUE(QDir(gone).removeRecursively());
    ASSERT_TRUE(waitWithEvents([&] { return unavailable.count() == 1; }));
    ASSERT_TRUE(peer.waitForReceived(1));
    EXPECT_EQ(peer.received().front().type, eObjectUnavailable);
    EXPECT_EQ(peer.received().front().objectId, 3u);
    EXPECT_FALSE(served->hasListeningHosts());
}

// A directory whose listing the test gives, as the root's list of shares is.
class GivenListing : public ulvoNfsLocalDirectory
{
public:
    QStringList dirs;
    QStringList files;
    QUrl path() const override { return QUrl(); }
    QStringList entryList(QDir::Filters filters) const override { return filters & QDir::Files ? files : dirs; }
};

TEST(ServedDirectory, AWholeListingGoesOutAtOnce)
{
    struct Row {
        QStringList dirs;
        QStringList files;
        std::vector<Piece> pieces;
    };
    const Row rows[] = {
        { {}, {}, { { true, true, true, 0 } } },
        { { "Stick", "Music" }, {}, { { true, true, true, 2 } } },
        { { "Stick" }, { "a" }, { { true, false, true, 1 }, { false, true, false, 1 } } },
        { {}, { "a", "b" }, { { true, true, false, 2 } } },
    };
    for (const Row& row : rows) {
        LoopbackPeer peer;
        const ulvo::refptr<GivenListing> root(new GivenListing);
        root->dirs = row.dirs;
        root->files = row.files;
        root->registerListeningHost(peer.nfs, 1);
        root->registerListeningHost(peer.nfs, 2);
        root->sendDirectoryContents(peer.nfs);
        ASSERT_TRUE(peer.waitForReceived(2 * row.pieces.size()));
        EXPECT_EQ(piecesOf(peer.received(), 1), row.pieces);
        EXPECT_EQ(piecesOf(peer.received(), 2), row.pieces);
    }
}

} // namespace
