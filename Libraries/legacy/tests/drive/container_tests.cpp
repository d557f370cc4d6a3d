// List files (count, ids, CRC), the lists' rules, and the crate tree over
// real nested folders.
#include "drivetestsupport.h"

#include "legacy/container.h"

#include <cstdio>
#include <dirent.h>
#include <map>

namespace
{

using Legacy::Container;
using Legacy::CrateTree;
using namespace drivetest;

// The drive's track ids by full path, as the indexes would answer.
class PathIds : public Legacy::ContainerTracks
{
public:
    std::map<std::wstring, unsigned> ids;
    unsigned getTrackID(const std::wstring& fullPath) const override
    {
        const auto it = ids.find(fullPath);
        return it == ids.end() ? 0 : it->second;
    }
    std::shared_ptr<Legacy::Track> getTrack(unsigned identifier) const override
    {
        for (const auto& [path, id] : ids) {
            if (id != identifier)
                continue;
            auto track = std::make_shared<Legacy::Track>();
            track->setFileName(path);
            return track;
        }
        return nullptr;
    }
};

std::shared_ptr<Legacy::Track> trackAt(const std::wstring& folder, const std::wstring& file)
{
    auto track = std::make_shared<Legacy::Track>();
    static_cast<void>(track->setStringMetadataValue(Legacy::Track::Path, folder));
    track->setFileName(file);
    return track;
}

class LegacyContainer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_temp.isValid());
        m_root = m_temp.path().toStdString() + "/";
    }
    int filesIn(const std::string& folder) const
    {
        int n = 0;
        DIR* dir = ::opendir(folder.c_str());
        if (!dir)
            return -1;
        while (const dirent* e = ::readdir(dir))
            n += e->d_name[0] != '.';
        ::closedir(dir);
        return n;
    }

    QTemporaryDir m_temp;
    std::string m_root;
};

TEST_F(LegacyContainer, GoldenBytes)
{
    EXPECT_EQ(Legacy::containerBytes({}), (Bytes { 0, 0, 0, 0, 0x7B, 0xDD, 0x04, 0xC7 }));
    EXPECT_EQ(Legacy::containerBytes({ 1, 2 }), (Bytes { 2, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 0x3E, 0x66, 0xCA, 0xE1 }));

    Container playlist(nullptr, Container::Playlist, wide(m_root + "lists/"), L"Mix", nullptr);
    EXPECT_TRUE(isFolder(m_root + "lists"));
    EXPECT_EQ(playlist.numberOfTracks(), 0);
    ASSERT_TRUE(playlist.storeContainer());
    EXPECT_EQ(readBytes(m_root + "lists/Mix.dpl"), (Bytes { 0, 0, 0, 0, 0x7B, 0xDD, 0x04, 0xC7 }));
    EXPECT_TRUE(playlist.addTrack(1));
    EXPECT_TRUE(playlist.addTrack(2));
    ASSERT_TRUE(playlist.storeContainer());
    EXPECT_EQ(readBytes(m_root + "lists/Mix.dpl"), Legacy::containerBytes({ 1, 2 }));
    EXPECT_EQ(filesIn(m_root + "lists"), 1);
    const Container again(nullptr, Container::Playlist, wide(m_root + "lists/"), L"Mix", nullptr);
    EXPECT_EQ(again.tracks(), (std::vector<unsigned> { 1, 2 }));
}

TEST_F(LegacyContainer, ShortAndOversizedCounts)
{
    struct Row {
        const char* name;
        Bytes bytes;
        std::vector<unsigned> ids;
    };
    const Row rows[] = {
        { "count 5, three ids", le({ 5, 7, 8, 9 }), { 7, 8, 9 } },
        { "count 0x80000000, two ids", le({ 0x80000000u, 7, 8 }), { 7, 8 } },
        { "count 0xFFFFFFFF, one id", le({ 0xFFFFFFFFu, 7 }), { 7 } },
        { "count 0", le({ 0, 7 }), {} },
        { "too short for a count", { 1, 0 }, {} },
        { "empty", {}, {} },
        { "id cut short", { 2, 0, 0, 0, 7, 0, 0, 0, 8, 0 }, { 7 } },
        { "with its CRC", Legacy::containerBytes({ 3, 4 }), { 3, 4 } },
    };
    for (const Row& row : rows) {
        EXPECT_EQ(Legacy::containerIds(row.bytes.data(), row.bytes.size()), row.ids) << row.name;
        writeBytes(m_root + "Mix.dpl", row.bytes);
        const Container list(nullptr, Container::Playlist, wide(m_root), L"Mix", nullptr);
        EXPECT_EQ(list.tracks(), row.ids) << row.name;
    }
    const Bytes good = Legacy::containerBytes({ 3, 4 });
    EXPECT_TRUE(Legacy::containerCrcHolds(good.data(), good.size()));
    Bytes bad = good;
    bad[5] ^= 1;
    EXPECT_FALSE(Legacy::containerCrcHolds(bad.data(), bad.size()));
}

TEST_F(LegacyContainer, ListRules)
{
    PathIds paths;
    paths.ids = { { L"Music/a.mp3", 11 }, { L"Music/b.mp3", 12 } };
    CrateTree tree(wide(m_root + ".CRATE/"), &paths);
    Container crate(&tree, Container::Crate, wide(m_root + ".CRATE/A/"), L"A", &tree.rootCrate());
    Container playlist(&tree, Container::Playlist, wide(m_root + ".PLAYLIST/"), L"P", nullptr);
    EXPECT_EQ(tree.rootCrate().numberOfChildren(), 1u);
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(crate.addTrack(7));
        EXPECT_TRUE(playlist.addTrack(7));
    }
    EXPECT_EQ(crate.numberOfTracks(), 1);
    EXPECT_EQ(playlist.numberOfTracks(), 2);

    // Tracks by their path (backslashes are slashes); unknown ones are 0.
    EXPECT_TRUE(playlist.addTrack(trackAt(L"Music\\", L"a.mp3")));
    EXPECT_TRUE(playlist.addTrack(trackAt(L"Else/", L"x.mp3")));
    EXPECT_EQ(playlist.tracks(), (std::vector<unsigned> { 7, 7, 11, 0 }));
    EXPECT_FALSE(playlist.insertTrack(trackAt(L"Music/", L"b.mp3"), 4));
    EXPECT_TRUE(playlist.insertTrack(trackAt(L"Music/", L"b.mp3"), 0));
    EXPECT_EQ(playlist.tracks().front(), 12u);
    EXPECT_FALSE(playlist.removeTrack(5));
    EXPECT_TRUE(playlist.removeTrack(0));
    EXPECT_EQ(playlist.tracks(), (std::vector<unsigned> { 7, 7, 11, 0 }));
    ASSERT_NE(playlist.getTrack(2), nullptr);
    EXPECT_EQ(playlist.getTrack(2)->fileName(), L"Music/a.mp3");
    EXPECT_EQ(playlist.getTrack(4), nullptr);

    // The history list reads "History.dpl" and writes its name's file.
    Container history(&tree, Container::History, wide(m_root + ".HISTORY/"), L"History", nullptr);
    EXPECT_TRUE(history.addTrack(5));
    ASSERT_TRUE(history.storeContainer());
    EXPECT_TRUE(exists(m_root + ".HISTORY/History.dpl"));
    EXPECT_FALSE(history.setName(L"Other"));
    EXPECT_EQ(history.getName(), L"History");
    Container recent(&tree, Container::Recent, wide(m_root + ".RECENT/"), L"Recent", nullptr);
    EXPECT_FALSE(recent.setName(L"Other"));
    EXPECT_EQ(Container(&tree, Container::History, wide(m_root + ".HISTORY/"), L"History", nullptr).tracks(),
        (std::vector<unsigned> { 5 }));

    // A renamed playlist moves its file; a name that is no single file name is refused.
    ASSERT_TRUE(playlist.storeContainer());
    EXPECT_TRUE(playlist.setName(L"Q"));
    EXPECT_TRUE(exists(m_root + ".PLAYLIST/Q.dpl"));
    EXPECT_FALSE(exists(m_root + ".PLAYLIST/P.dpl"));
    for (const wchar_t* name : { L"../x", L"a/b", L"..", L".", L"" }) {
        EXPECT_FALSE(playlist.setName(name)) << Util::WStringToString(name);
        EXPECT_FALSE(crate.setName(name)) << Util::WStringToString(name);
        EXPECT_FALSE(tree.rootCrate().addCrate(name)) << Util::WStringToString(name);
    }
    EXPECT_EQ(playlist.getName(), L"Q");
    EXPECT_TRUE(crate.setName(L"Renamed"));
    EXPECT_TRUE(isFolder(m_root + ".CRATE/A"));
}

TEST_F(LegacyContainer, CratesAreCreatedFoundAndRemoved)
{
    const std::string crates = m_root + ".CRATE/";
    CrateTree tree(wide(crates));
    Container& root = tree.rootCrate();
    EXPECT_EQ(root.getName(), L"Root");
    EXPECT_FALSE(isFolder(crates));
    ASSERT_TRUE(root.addCrate(L"A"));
    EXPECT_TRUE(isFolder(crates + "A"));
    EXPECT_EQ(readBytes(crates + "A/crate.dcl").size(), 0u);
    EXPECT_FALSE(root.addCrate(L"A"));
    Container* a = tree.getCrate(wide(crates + "A/"), L"A");
    ASSERT_NE(a, nullptr);
    ASSERT_TRUE(a->addCrate(L"B"));
    ASSERT_TRUE(root.addCrate(wide("\xF0\x9F\x8E\xA7 C")));
    ASSERT_TRUE(tree.getCrate(wide(crates + "A/B/"), L"B")->storeContainer());
    EXPECT_EQ(readBytes(crates + "A/B/crate.dcl"), Legacy::containerBytes({}));

    // A tree made on the disk by hand: D/E/F, and a file that is no crate.
    ASSERT_EQ(::mkdir((crates + "D").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((crates + "D/E").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((crates + "D/E/F").c_str(), 0755), 0);
    writeBytes(crates + "D/notes.txt", { 1 });
    writeBytes(crates + "D/E/crate.dcl", Legacy::containerBytes({ 4, 5 }));
    tree.rescan();
    ASSERT_EQ(tree.crates().size(), 6u);
    EXPECT_EQ(root.numberOfChildren(), 3u);
    // Each crate is followed by its own sub-crates, with their parents.
    for (std::size_t i = 0; i < tree.crates().size(); ++i) {
        const Container& crate = tree.crates()[i];
        ASSERT_NE(crate.parent(), nullptr);
        if (crate.parent() != &root) {
            bool parentBefore = false;
            for (std::size_t j = 0; j < i; ++j)
                parentBefore = parentBefore || &tree.crates()[j] == crate.parent();
            EXPECT_TRUE(parentBefore) << i;
            EXPECT_EQ(crate.path(), crate.parent()->path() + crate.getName() + L"/");
        }
    }
    Container* e = tree.getCrate(wide(crates + "D/E/"), L"E");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->tracks(), (std::vector<unsigned> { 4, 5 }));
    EXPECT_EQ(e->numberOfChildren(), 1u);
    ASSERT_NE(tree.getCrate(wide(crates + "\xF0\x9F\x8E\xA7 C/"), wide("\xF0\x9F\x8E\xA7 C")), nullptr);
    Container* d = tree.getCrate(wide(crates + "D/"), L"D");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->getChild(0), e);
    EXPECT_EQ(d->getChild(1), nullptr);

    // Moving D into A moves its folder and makes every record anew.
    ASSERT_TRUE(d->moveChild(tree.getCrate(wide(crates + "A/"), L"A")));
    EXPECT_TRUE(isFolder(crates + "A/D/E/F"));
    EXPECT_FALSE(isFolder(crates + "D"));
    EXPECT_EQ(tree.crates().size(), 6u);
    EXPECT_EQ(tree.rootCrate().numberOfChildren(), 2u);
    a = tree.getCrate(wide(crates + "A/"), L"A");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->numberOfChildren(), 2u);
    // A crate does not move into itself.
    EXPECT_FALSE(a->moveChild(tree.getCrate(wide(crates + "A/D/"), L"D")));

    // Removing a top-level crate deletes its folder only.
    std::uint64_t index = 0;
    for (; tree.rootCrate().getChild(index) && tree.rootCrate().getChild(index)->getName() != L"A"; ++index) { }
    ASSERT_TRUE(tree.rootCrate().removeChild(index));
    EXPECT_FALSE(isFolder(crates + "A"));
    EXPECT_TRUE(isFolder(crates + "\xF0\x9F\x8E\xA7 C"));
    EXPECT_TRUE(isFolder(crates));
    EXPECT_EQ(tree.crates().size(), 1u);
    EXPECT_FALSE(tree.rootCrate().removeChild(1));

    // A playlist holds no crates.
    Container playlist(&tree, Container::Playlist, wide(m_root + ".PLAYLIST/"), L"P", nullptr);
    EXPECT_FALSE(playlist.addCrate(L"X"));
    EXPECT_FALSE(playlist.moveChild(&tree.rootCrate()));
}

TEST_F(LegacyContainer, ScanIsBounded)
{
    const std::string crates = m_root + ".CRATE/";
    std::string folder = crates;
    for (int i = 0; i < CrateTree::kMaxDepth + 5; ++i) {
        folder += "d/";
        Util::createFoldersAlong(folder);
    }
    // A folder name that is not UTF-8 is passed over.
    ASSERT_EQ(::mkdir((crates + "Ren\xE9").c_str(), 0755), 0);
    CrateTree tree(wide(crates));
    tree.rescan();
    EXPECT_EQ(tree.crates().size(), static_cast<std::size_t>(CrateTree::kMaxDepth));
    EXPECT_EQ(tree.rootCrate().numberOfChildren(), 1u);
    // Qt cannot name it to remove it with the rest.
    EXPECT_EQ(::rmdir((crates + "Ren\xE9").c_str()), 0);
}

TEST_F(LegacyContainer, FailedStoreKeepsTheOldFile)
{
    Container playlist(nullptr, Container::Playlist, wide(m_root), L"Mix", nullptr);
    EXPECT_TRUE(playlist.addTrack(3));
    ASSERT_TRUE(playlist.storeContainer());
    const Bytes before = readBytes(m_root + "Mix.dpl");
    // A list whose folder went away cannot be written; nothing is left behind.
    Container gone(nullptr, Container::Playlist, wide(m_root + "gone/"), L"Mix", nullptr);
    ASSERT_EQ(::rmdir((m_root + "gone").c_str()), 0);
    EXPECT_FALSE(gone.storeContainer());
    EXPECT_FALSE(exists(m_root + "gone"));
    EXPECT_EQ(readBytes(m_root + "Mix.dpl"), before);
    EXPECT_EQ(filesIn(m_root), 1);
}

} // namespace
