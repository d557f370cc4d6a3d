// The file browser's network tree between two instances of the file service
// in a network namespace the test makes (skipped without root): a peer shows
// under "Network" by its host name, its share opens, and a folder made there
// shows in the tree within 2 s, through the folders the controller watches.
#include "devices/FileBrowserController.h"

#include "network/nfs/ulvonfsqtadapter.h"
#include "network/nfs/ulvonfsrootdirectory.h"

#include "nfspeersupport.h"

#include "testsupport/tempfolder.h"

#include <QDir>

#include <gtest/gtest.h>

namespace
{

class NetworkFoldersTest : public nfstest::InstancesTest
{
protected:
    bool programFactories() const override { return true; }
};

TEST_F(NetworkFoldersTest, APeerShowsByItsHostNameAndANewFolderOfItsShareShowsWithinTwoSeconds)
{
    const testsupport::TempFolder shared;
    ASSERT_TRUE(QDir(shared.path()).mkpath(QStringLiteral("Sets/Friday")));
    shareOnB(shared.path(), QStringLiteral("Stick"));
    const ulvoNfsQtAdapter adapter(a->nfs, std::static_pointer_cast<ulvoNfsFileFactory>(a->factory));
    const ulvo::refptr<StateMap> map(new StateMap(new TranslatorFactory, nullptr, true));
    FileBrowserController browser(nullptr, map.get(), nullptr, nullptr, nullptr, nullptr, a->nfs);
    auto* tree = qobject_cast<FolderTreeModel*>(browser.networkModel());
    ASSERT_NE(tree, nullptr);

    const QString peer = QStringLiteral("/net:/") + b->exchange.uuid().toString(QUuid::WithoutBraces);
    QString hostName;
    for (const ulvo::refptr<ulvoNfsHost>& host : a->nfs->getHosts())
        if (host->uuid() == b->exchange.uuid())
            hostName = host->hostName();
    ASSERT_FALSE(hostName.isEmpty());
    EXPECT_EQ(browser.getDisplayTextForNetworkpath(peer), hostName);
    EXPECT_EQ(browser.getDisplayTextForNetworkpath(QStringLiteral("/net:/")), "Network");

    // The peers, listed off this thread; then B's share and its folders.
    tree->fetchMore(browser.networkRootModelIndex());
    ASSERT_TRUE(networktest::waitWithEvents([&] { return tree->index(peer).isValid(); }, std::chrono::seconds(20)));
    const QModelIndex peerIndex = tree->index(peer);
    tree->fetchMore(peerIndex);
    const QString stick = peer + "/Stick";
    ASSERT_TRUE(networktest::waitWithEvents([&] { return tree->index(stick).isValid(); }, std::chrono::seconds(20)));
    const QModelIndex stickIndex = tree->index(stick);
    EXPECT_EQ(browser.getDisplayTextForNetworkpath(stick), "Stick");
    tree->fetchMore(stickIndex);
    ASSERT_TRUE(networktest::waitWithEvents(
        [&] { return tree->isListed(tree->index(stick)) && tree->index(stick + "/Sets").isValid(); },
        std::chrono::seconds(20)));
    EXPECT_TRUE(browser.watchedNetworkPaths().contains(stick));

    ASSERT_TRUE(QDir(shared.path()).mkdir(QStringLiteral("New")));
    EXPECT_TRUE(networktest::waitWithEvents(
        [&] { return tree->index(stick + "/New").isValid(); }, std::chrono::milliseconds(2000)));
}

} // namespace
