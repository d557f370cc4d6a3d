// The devices controller's per-device list models over the browser's real
// list trees on a small library: the trees' shared models and the roots of a
// drive in them, a click on a list routed to the tree of its kind with the
// next source view, and the questions the view asks about list items.
#include "lists/listtreesfixture.h"

#include "library/librarycontrol/devicescontroller.h"
#include "library/librarycontrol/librariancontroller.h"

#include "librarian/facade/device.h"
#include "librarian/facade/librarian.h"

#include <gtest/gtest.h>

using namespace listtreestest;

namespace
{

class DeviceListsTest : public ::testing::Test
{
protected:
    DeviceListsTest()
        : library(SmallLibrary::get())
        , tree(library.path(), library.roots())
        , devices(*tree.controller->devicesControllerPtr())
    {
        EXPECT_TRUE(readTree(tree, lists(tree.controller->cratesControllerPtr())));
        EXPECT_TRUE(readTree(tree, lists(tree.controller->playlistsControllerPtr())));
    }
    static ListsController& lists(QObject* object) { return *controllerOf(object); }
    QString devicePath() const { return QString::fromStdString(tree.librarian->getDefaultDevice()->getPath()); }
    QVariant item(ListsModel* model, const QStringList& path) const
    {
        return model ? QVariant::fromValue(model->getIndexByListPath(QStringList { devicePath() } + path)) : QVariant();
    }
    // The crate "Box" in the crates' merged tree.
    QVariant box()
    {
        ListsModel* crates = devices.crateModel();
        return crates ? QVariant::fromValue(crates->getIndexForListPathInMergedSubTree({ "Box" })) : QVariant();
    }

    SmallLibrary& library;
    browsertest::Tree tree;
    DevicesController& devices;
};

TEST_F(DeviceListsTest, TheTreesModelsAndADrivesRootsComeFromTheListTrees)
{
    ListsModel* crates = devices.crateModel();
    ASSERT_TRUE(crates);
    EXPECT_EQ(crates, lists(tree.controller->cratesControllerPtr()).listModel());
    EXPECT_EQ(devices.playlistModel(), lists(tree.controller->playlistsControllerPtr()).listModel());
    ASSERT_TRUE(devices.historyListModel());
    EXPECT_EQ(devices.historyListModel(), lists(tree.controller->historylistsControllerPtr()).listModel());
    EXPECT_TRUE(devices.crateModelRootModelIndex(devicePath()).isValid());
    EXPECT_EQ(devices.crateModelRootModelIndex(devicePath()), crates->indexForDevice(devicePath()));
    EXPECT_EQ(devices.playlistModelRootModelIndex(devicePath()), devices.playlistModel()->indexForDevice(devicePath()));
    EXPECT_FALSE(devices.crateModelRootModelIndex(QStringLiteral("/nowhere")).isValid());
    // The foreign trees are not made in this configuration.
    EXPECT_EQ(devices.traktorNmlModel(), nullptr);
    EXPECT_EQ(devices.rekordBoxXmlModel(), nullptr);
    EXPECT_FALSE(devices.traktorNmlModelRootModelIndex(devicePath()).isValid());
    EXPECT_FALSE(devices.rekordBoxXmlModelRootModelIndex(devicePath()).isValid());
    // The computer's library is current: no drive's part is selected.
    EXPECT_EQ(devices.getSelectedDeviceCratesModel(), nullptr);
    EXPECT_FALSE(devices.getSelectedDeviceCratesRootModelIndex().isValid());
    EXPECT_FALSE(devices.getSelectedDevicePreparelistRootModelIndex().isValid());
    EXPECT_TRUE(devices.getSelectedDevicePreparelistModel()) << "the prepare list's model is offered";
    QSignalSpy updated(&devices, &DevicesController::cratesModelUpdated);
    QSignalSpy rootChanged(&devices, &DevicesController::selectedDeviceCratesRootModelIndexChanged);
    devices.onCratesModelUpdated();
    EXPECT_EQ(updated.count(), 1);
    EXPECT_EQ(rootChanged.count(), 0);
}

TEST_F(DeviceListsTest, AClickOnAListGoesToItsTreeWithTheNextSourceView)
{
    struct Case {
        const char* what;
        QVariant clicked;
        int sourceViewIndex;
        int collectionType;
        int viewType;
        int nextSourceView;
    };
    const std::vector<Case> cases {
        { "a playlist", item(devices.playlistModel(), { "Root" }), 3, 16, 1, 4 },
        { "a crate", box(), 255, 4, 0, 0 },
        { "a playlist in a folder", item(devices.playlistModel(), { "Sets", "One" }), 0, 16, 1, 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(c.clicked.value<QModelIndex>().isValid());
        tree.controller->setSourceViewIndex(7);
        devices.select(c.sourceViewIndex, c.clicked);
        EXPECT_EQ(devices.getTrackCollectionType(), c.collectionType);
        EXPECT_EQ(devices.getViewType(), c.viewType);
        EXPECT_EQ(tree.controller->sourceViewIndex(), c.nextSourceView);
        EXPECT_TRUE(tree.waitForJobs());
    }
    // Nothing that is not a list item changes anything.
    tree.controller->setSourceViewIndex(7);
    devices.select(1, QVariant());
    devices.select(1, QVariant::fromValue(QModelIndex()));
    devices.select(1, QVariant::fromValue(tree.model->index(0, 0)));
    EXPECT_EQ(tree.controller->sourceViewIndex(), 7);
    EXPECT_EQ(devices.getTrackCollectionType(), 16);
}

TEST_F(DeviceListsTest, TheViewsQuestionsAboutListItems)
{
    ListsModel* crates = devices.crateModel();
    ListsModel* playlists = devices.playlistModel();
    ASSERT_TRUE(crates && playlists);
    const QVariant cratesRoot = QVariant::fromValue(crates->indexForDevice(devicePath()));
    const QVariant crate = box();
    EXPECT_TRUE(devices.isDeviceRoot(cratesRoot));
    EXPECT_FALSE(devices.isDeviceRoot(crate));
    EXPECT_FALSE(devices.isDeviceRoot(QVariant()));
    // The computer's library cannot be ejected.
    EXPECT_FALSE(devices.isPlaylistDeviceRoot(QVariant::fromValue(playlists->indexForDevice(devicePath()))));
    const int type = crates->data(crate.value<QModelIndex>(), ListsModel::TypeRole).toInt();
    EXPECT_TRUE(devices.isModelType(crate, type));
    EXPECT_FALSE(devices.isModelType(crate, type + 1));
    EXPECT_FALSE(devices.isModelType(QVariant::fromValue(tree.model->index(0, 0)), type)) << "not a lists model";
    // Without a hot plugger every file system is taken.
    EXPECT_TRUE(devices.isFileSystemTypeEmbbededCompatible(0));
}

} // namespace
