// The folder model over generated folders: batches, refreshes merged
// without a reset, a root changed mid-listing, and the left-out names.
#include "devices/FolderModel.h"

#include "testsupport/pumpuntil.h"
#include "testsupport/tempfolder.h"

#include <QDir>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace
{

QSet<QString> rowNames(const FolderModel& model)
{
    QSet<QString> names;
    for (int row = 0; row < model.rowCount(); ++row)
        names.insert(model.data(model.index(row, 0)).toString());
    return names;
}

QSet<QString> folderNames(const QString& root)
{
    QSet<QString> names;
    for (const QString& name : QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        names.insert(name);
    return names;
}

bool listed(const FolderModel& model)
{
    return testsupport::pumpUntil([&] { return !model.isFetching() && !model.canFetchMore(QModelIndex()); });
}

// Thousands of folders: in memory where the system offers it, as removing
// them from some disks takes seconds.
class ManyFolders
{
public:
    explicit ManyFolders(int count)
        : m_dir(QFileInfo(QStringLiteral("/dev/shm")).isWritable() ? QStringLiteral("/dev/shm/foldermodel-XXXXXX")
                                                                   : QDir::tempPath() + "/foldermodel-XXXXXX")
    {
        EXPECT_TRUE(m_dir.isValid());
        QDir dir(m_dir.path());
        for (int i = 0; i < count; ++i)
            EXPECT_TRUE(dir.mkdir(QStringLiteral("folder %1").arg(i, 5, 10, QLatin1Char('0'))));
    }
    QString path() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
};

TEST(FolderModel, ListsSubFoldersButNotSystemFoldersFilesOrHiddenOnes)
{
    testsupport::TempFolder root;
    for (const char* name :
        { "Music", "System Volume Information", "FOUND.000", "$RECYCLE.BIN", "found.000", ".hidden" })
        ASSERT_TRUE(QDir(root.path()).mkdir(QString::fromUtf8(name)));
    root.write(QStringLiteral("file.wav"), "x");
    FolderModel model;
    EXPECT_TRUE(model.isEmpty());
    EXPECT_FALSE(model.canFetchMore(QModelIndex()));
    model.setRootPath(root.path());
    ASSERT_TRUE(listed(model));
    EXPECT_EQ(rowNames(model), QSet<QString>({ "Music", "found.000" }));
    EXPECT_FALSE(model.isEmpty());
    const QModelIndex first = model.index(0, 0);
    EXPECT_EQ(model.data(first, static_cast<int>(FolderModel::Roles::FullPath)).toString(),
        root.path() + "/" + model.data(first).toString());
    EXPECT_FALSE(model.data(model.index(2, 0)).isValid());
    EXPECT_FALSE(model.data(first, Qt::ToolTipRole).isValid());
    EXPECT_EQ(model.roleNames().value(static_cast<int>(FolderModel::Roles::FullPath)), "fullPath");

    // The same root again changes nothing; an empty one empties the model.
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy roots(&model, &FolderModel::rootPathChanged);
    model.setRootPath(root.path());
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(roots.count(), 0);
    model.setRootPath(QString());
    EXPECT_EQ(resets.count(), 1);
    ASSERT_EQ(roots.count(), 1);
    EXPECT_EQ(roots.at(0).at(0).toString(), QString());
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_FALSE(model.isFetching());
    EXPECT_TRUE(model.isEmpty());
}

TEST(FolderModel, ManyFoldersArriveInBatchesAndRefreshesMergeWithoutAReset)
{
    const ManyFolders root(5000);
    FolderModel model;
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy fetching(&model, &FolderModel::isFetchingChanged);
    QSignalSpy empty(&model, &FolderModel::isEmptyChanged);
    model.setRootPath(root.path());
    ASSERT_TRUE(listed(model));
    // The first batch ends early, so that rows show at once.
    EXPECT_GE(inserted.count(), 2);
    EXPECT_LE(inserted.first().at(2).toInt() + 1, FolderModel::kFirstBatchFolders);
    EXPECT_EQ(model.rowCount(), 5000);
    EXPECT_EQ(rowNames(model), folderNames(root.path()));
    ASSERT_EQ(fetching.count(), 2);
    EXPECT_TRUE(fetching.at(0).at(0).toBool());
    EXPECT_FALSE(fetching.at(1).at(0).toBool());
    ASSERT_EQ(empty.count(), 1);
    EXPECT_FALSE(empty.at(0).at(0).toBool());

    QSignalSpy resets(&model, &QAbstractItemModel::modelAboutToBeReset);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    inserted.clear();
    // One added, one deleted, one renamed: the counts of a rename match,
    // yet its old row goes and its new name comes.
    QDir dir(root.path());
    ASSERT_TRUE(dir.mkdir(QStringLiteral("added")));
    ASSERT_TRUE(dir.rmdir(QStringLiteral("folder 00042")));
    ASSERT_TRUE(dir.rename(QStringLiteral("folder 04000"), QStringLiteral("renamed")));
    model.refresh();
    ASSERT_TRUE(listed(model));
    EXPECT_EQ(rowNames(model), folderNames(root.path()));
    EXPECT_EQ(model.rowCount(), 4999 + 1);
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(removed.count(), 2);
    EXPECT_EQ(inserted.count(), 1);
    // New folders come at the end.
    QSet<QString> last;
    for (int row = model.rowCount() - 2; row < model.rowCount(); ++row)
        last.insert(model.data(model.index(row, 0)).toString());
    EXPECT_EQ(last, QSet<QString>({ "added", "renamed" }));
}

TEST(FolderModel, ARootChangedWhileListingShowsNoRowsOfTheOldRoot)
{
    const ManyFolders big(5000);
    testsupport::TempFolder small;
    for (const char* name : { "a", "b", "c" })
        ASSERT_TRUE(QDir(small.path()).mkdir(QString::fromUtf8(name)));
    for (int round = 0; round < 3; ++round) {
        FolderModel model;
        model.setRootPath(big.path());
        if (round > 0) {
            ASSERT_TRUE(testsupport::pumpUntil([&] { return model.rowCount() > 0; }));
        }
        model.setRootPath(small.path());
        if (round == 2)
            model.refresh();
        ASSERT_TRUE(listed(model));
        EXPECT_EQ(rowNames(model), QSet<QString>({ "a", "b", "c" })) << round;
        // Nothing of the old root arrives later either.
        testsupport::pumpFor(std::chrono::milliseconds(50));
        EXPECT_EQ(model.rowCount(), 3);
    }
}

} // namespace
