// The file browser's file system model over real folders: a drive's root
// shows the drive's name, names on FAT and exFAT drives show the characters
// their private-use substitutes stand for, everything else is the folder
// tree's.
#include "devices/FileSystemModel.h"

#include "devices/ulvodevicehotplugger.h"
#include "library/librarycontrol/librariancontroller.h"

#include "testsupport/tempfolder.h"

#include "ulvo/pathutils.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <gtest/gtest.h>

#include <memory>

namespace
{

using Hot = ulvoDeviceHotPlugger;

// U+F022 stands for ":" on FAT and exFAT drives.
const QString kSubstituted = QString::fromUtf8("Live\xef\x80\xa2"
                                               "Set");

class FileSystemModelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ulvoUtils::path::setAdditionalDeviceRoots({ m_roots.path() });
        for (const QString& folder : { "Stick/" + kSubstituted + "/Inner", "Mac/" + kSubstituted, QString("Plain") })
            ASSERT_TRUE(QDir(m_roots.path()).mkpath(folder));
        ASSERT_TRUE(QDir(m_files.path()).mkpath(QStringLiteral("udev")));
        QFile record(m_files.path() + "/udev/b8:33");
        ASSERT_TRUE(record.open(QIODevice::WriteOnly));
        record.write("E:ID_BUS=usb\nE:ID_FS_LABEL_ENC=DJ\\x20SET\n");
        record.close();
        QFile table(m_files.file(QStringLiteral("mountinfo")));
        ASSERT_TRUE(table.open(QIODevice::WriteOnly));
        table.write("40 25 8:33 / " + drive("Stick").toUtf8() + " rw - vfat /dev/nonexistent-a rw\n" + "41 25 8:34 / "
            + drive("Mac").toUtf8() + " rw - hfsplus /dev/nonexistent-b rw\n");
        table.close();
        Hot::Options options;
        options.watchSystem = false;
        options.mountInfoPath = m_files.file(QStringLiteral("mountinfo"));
        options.udevDataPath = m_files.file(QStringLiteral("udev"));
        options.byLabelPath = m_files.file(QStringLiteral("by-label"));
        m_plugger = std::make_shared<Hot>(options);
        m_plugger->rescan();
        m_controller = ulvo::refptr<LibrarianController>(new LibrarianController(nullptr));
        m_controller->setHotPlugger(m_plugger);
    }
    void TearDown() override { ulvoUtils::path::setAdditionalDeviceRoots({}); }

    QString drive(const QString& name) const { return m_roots.path() + "/" + name; }
    // The index of `path` once the model's gatherer has listed its folder.
    static QModelIndex loaded(FileSystemModel& model, const QString& path)
    {
        model.setRootPath(QFileInfo(path).path());
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 10000) {
            const QModelIndex index = model.index(path);
            if (index.isValid() && !model.fileName(index).isEmpty())
                return index;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        return {};
    }

    testsupport::TempFolder m_roots;
    testsupport::TempFolder m_files;
    std::shared_ptr<Hot> m_plugger;
    ulvo::refptr<LibrarianController> m_controller;
};

TEST_F(FileSystemModelTest, DriveRootsShowTheDrivesNameAndFatNamesTheirCharacters)
{
    FileSystemModel model(m_controller.get());
    const struct {
        QString path;
        QString shown;
    } rows[] = {
        { m_roots.path(), QFileInfo(m_roots.path()).fileName() },
        { drive("Stick"), "DJ SET" },
        { drive("Stick/" + kSubstituted), "Live:Set" },
        { drive("Stick/" + kSubstituted + "/Inner"), "Inner" },
        // Not FAT: the private-use character is the name's own.
        { drive("Mac"), "Mac" },
        { drive("Mac/" + kSubstituted), kSubstituted },
        // A folder the hot plugger does not know shows its folder's name.
        { drive("Plain"), "Plain" },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.path.toStdString());
        const QModelIndex index = loaded(model, row.path);
        ASSERT_TRUE(index.isValid());
        EXPECT_EQ(model.data(index, Qt::DisplayRole).toString(), row.shown);
        EXPECT_EQ(model.data(index, FolderTreeModel::FilePathRole),
            model.FolderTreeModel::data(index, FolderTreeModel::FilePathRole));
        EXPECT_EQ(model.data(index, Qt::ToolTipRole), model.FolderTreeModel::data(index, Qt::ToolTipRole));
    }
}

TEST_F(FileSystemModelTest, WithoutALibrarianControllerFoldersShowTheirOwnNames)
{
    FileSystemModel model(nullptr);
    for (const QString& path : { drive("Stick"), drive("Stick/" + kSubstituted) }) {
        const QModelIndex index = loaded(model, path);
        ASSERT_TRUE(index.isValid());
        EXPECT_EQ(model.data(index).toString(), QFileInfo(path).fileName());
    }
}

} // namespace
