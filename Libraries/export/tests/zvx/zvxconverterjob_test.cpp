// The conversion job's frame on libraries made in the test: an empty drive
// library, a drive without one, no device, and the computer's own library.
#include "export/zvxconverterjob.h"

#include "legacy/qbedriver.h"

#include "librarian/facade/device.h"
#include "librarian/facade/librarian.h"

#include "state/statemap.h"
#include "state/translator.h"

#include "testsupport/tempfolder.h"

#include "ulvo/pathutils.h"

#include <QDir>
#include <QFileInfo>
#include <QSharedPointer>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace
{

using Status = ThreadWeaver::JobInterface::Status;

class ZvxConverterJobTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ulvoUtils::path::setAdditionalDeviceRoots({ folder.path() });
        QDir(folder.path()).mkpath("USB");
        QDir(folder.path()).mkpath("Bare");
        QDir(folder.path()).mkpath("Computer");
        ASSERT_TRUE(librarian->addDefaultDevice(folder.file("Computer").toStdString()));
    }
    void TearDown() override { ulvoUtils::path::setAdditionalDeviceRoots({}); }

    QSharedPointer<ZvxConverterJob> job(const std::shared_ptr<librarian::Device>& device)
    {
        return QSharedPointer<ZvxConverterJob>::create(map.get(), librarian, device, 0, driver);
    }

    testsupport::TempFolder folder;
    std::shared_ptr<librarian::Librarian> librarian = std::make_shared<librarian::Librarian>();
    ulvo::refptr<StateMap> map { new StateMap(new TranslatorFactory, nullptr, true) };
    std::shared_ptr<QbeDriver> driver = std::make_shared<QbeDriver>();
};

TEST_F(ZvxConverterJobTest, AnEmptyLibraryIsSavedInOneStep)
{
    const auto device = librarian->findOrCreateDeviceForPath(folder.file("USB").toStdString(), true);
    ASSERT_TRUE(device);
    const auto converter = job(device);
    QSignalSpy counts(converter.get(), &ZvxConverterJob::incompatibleTracks);
    converter->blockingExecute();
    EXPECT_EQ(converter->status(), Status::Status_Success);
    EXPECT_EQ(converter->totalSteps(), 1u);
    ASSERT_EQ(counts.count(), 1);
    EXPECT_EQ(counts.at(0), (QList<QVariant> { 0, 0, 0 }));
    EXPECT_TRUE(QFileInfo::exists(folder.file("USB/KESTROMDJ2/qbeWork")));
    EXPECT_EQ(converter->getDevicePath(), folder.file("USB").toStdString());
}

TEST_F(ZvxConverterJobTest, WithoutALibraryOrADeviceNothingIsWritten)
{
    const auto bare = librarian->findOrCreateDeviceForPath(folder.file("Bare").toStdString(), false);
    if (bare && bare->getPath() == folder.file("Bare").toStdString()) {
        const auto converter = job(bare);
        converter->blockingExecute();
        EXPECT_EQ(converter->status(), Status::Status_Success);
        EXPECT_FALSE(QFileInfo::exists(folder.file("Bare/KESTROMDJ2")));
    }
    const auto none = job(nullptr);
    none->blockingExecute();
    EXPECT_NE(none->status(), Status::Status_Failed);
    EXPECT_TRUE(none->getDevicePath().empty());
}

TEST_F(ZvxConverterJobTest, TheComputersOwnLibraryIsNeverConverted)
{
    const auto converter = job(librarian->getDefaultDevice());
    converter->blockingExecute();
    EXPECT_EQ(converter->status(), Status::Status_Failed);
    EXPECT_FALSE(QFileInfo::exists(folder.file("Computer/KESTROMDJ2")));
    EXPECT_FALSE(QFileInfo::exists("/KESTROMDJ2"));
}

} // namespace
