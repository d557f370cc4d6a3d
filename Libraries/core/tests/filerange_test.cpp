// Positioned transfer and byte-range locks of local files.
#include "ulvo/databaselockranges.h"
#include "ulvo/filefactory.h"
#include "ulvo/stdfile.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace
{

using LockResult = ulvoFileLock::LockResult;
using RangeLock = ulvoFile::RangeLock;

constexpr ulvoFile::OpenMode kReadWrite = ulvoFile::in | ulvoFile::out | ulvoFile::binary;

class FileRangeTest : public ::testing::Test
{
protected:
    ulvo::refptr<ulvoFile> openFile()
    {
        ulvo::refptr<ulvoFile> file = factory.createFile(dir.filePath("data").toStdString(), false);
        EXPECT_TRUE(file->open(kReadWrite));
        return file;
    }

    QTemporaryDir dir;
    ulvoFileFactory factory { false };
};

TEST_F(FileRangeTest, PositionedTransferLeavesThePositionAlone)
{
    ulvo::refptr<ulvoFile> file = openFile();
    ASSERT_EQ(file->writeAt("abcdef", 6, 10), 6);
    ASSERT_TRUE(file->seek(2));
    char buffer[8] = {};
    EXPECT_EQ(file->readAt(buffer, 3, 12), 3);
    EXPECT_EQ(std::string(buffer, 3), "cde");
    EXPECT_EQ(file->position(), 2);
    EXPECT_EQ(file->length(), 16);
    // Past the end: what is there, then nothing.
    EXPECT_EQ(file->readAt(buffer, 8, 14), 2);
    EXPECT_EQ(file->readAt(buffer, 8, 100), 0);
}

TEST_F(FileRangeTest, RangeLocksExcludeOtherHandlesOfTheSameProcess)
{
    ulvo::refptr<ulvoFile> first = openFile();
    ulvo::refptr<ulvoFile> second = openFile();

    EXPECT_EQ(first->lockRange(RangeLock::SHARED, 100, 10), LockResult::SUCCESS);
    EXPECT_EQ(second->lockRange(RangeLock::SHARED, 100, 10), LockResult::SUCCESS);
    EXPECT_EQ(second->lockRange(RangeLock::EXCLUSIVE, 100, 10), LockResult::BUSY);
    EXPECT_EQ(second->testRangeLock(RangeLock::EXCLUSIVE, 100, 10), LockResult::BUSY);
    // A handle never conflicts with itself.
    EXPECT_EQ(first->testRangeLock(RangeLock::SHARED, 100, 10), LockResult::SUCCESS);

    EXPECT_EQ(first->lockRange(RangeLock::UNLOCK, 100, 10), LockResult::SUCCESS);
    EXPECT_EQ(second->lockRange(RangeLock::EXCLUSIVE, 100, 10), LockResult::SUCCESS);
    EXPECT_EQ(first->lockRange(RangeLock::SHARED, 105, 1), LockResult::BUSY);
    EXPECT_EQ(first->lockRange(RangeLock::SHARED, 110, 1), LockResult::SUCCESS);

    second->close();
    EXPECT_EQ(first->lockRange(RangeLock::EXCLUSIVE, 100, 10), LockResult::SUCCESS);
}

TEST_F(FileRangeTest, RangeLocksReachOtherProcesses)
{
    ulvo::refptr<ulvoFile> file = openFile();
    ASSERT_EQ(file->lockRange(RangeLock::EXCLUSIVE, 0, 1), LockResult::SUCCESS);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ulvoFileFactory childFactory(false);
        ulvo::refptr<ulvoFile> other = childFactory.createFile(dir.filePath("data").toStdString(), false);
        const bool refused = other->open(kReadWrite) && other->lockRange(RangeLock::SHARED, 0, 1) == LockResult::BUSY;
        ::_exit(refused ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(FileRangeTest, ClosedHandleRefusesLocks)
{
    ulvo::refptr<ulvoFile> file = factory.createFile(dir.filePath("data").toStdString(), false);
    EXPECT_EQ(file->lockRange(RangeLock::SHARED, 0, 1), LockResult::FAILED);
    char byte = 0;
    EXPECT_EQ(file->readAt(&byte, 1, 0), -1);
    EXPECT_EQ(file->writeAt(&byte, 1, 0), -1);
}

// The database lock levels over byte ranges go down only to Shared or None:
// a lower Reserved is refused and leaves every range where it was.
TEST_F(FileRangeTest, DatabaseLockLevelsGoDownOnlyToSharedOrNone)
{
    namespace ranges = ulvoDatabaseLockRanges;
    ulvo::refptr<ulvoFile> holder = openFile();
    ulvo::refptr<ulvoFile> other = openFile();
    int held = ranges::None;
    ASSERT_EQ(ranges::changeLevel(*holder, held, ranges::Exclusive), LockResult::SUCCESS);
    EXPECT_EQ(ranges::changeLevel(*holder, held, ranges::Reserved), LockResult::FAILED);
    EXPECT_EQ(held, ranges::Exclusive);
    EXPECT_EQ(other->lockRange(RangeLock::SHARED, ranges::kSharedFirst, ranges::kSharedSize), LockResult::BUSY);
    EXPECT_EQ(ranges::changeLevel(*holder, held, ranges::Shared), LockResult::SUCCESS);
    EXPECT_EQ(other->lockRange(RangeLock::SHARED, ranges::kSharedFirst, ranges::kSharedSize), LockResult::SUCCESS);
    EXPECT_EQ(ranges::changeLevel(*holder, held, ranges::None), LockResult::SUCCESS);
    EXPECT_EQ(held, ranges::None);
}

} // namespace
