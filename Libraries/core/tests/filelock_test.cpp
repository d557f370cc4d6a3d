#include "ulvo/filefactory.h"
#include "ulvo/filelock.h"

#include <QBuffer>
#include <QDataStream>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

using Level = ulvoFileLock::Level;
using LockResult = ulvoFileLock::LockResult;

namespace
{

// The decision table for raising one lock while another lock of the family
// holds a level.
struct RaiseCase {
    Level requested;
    Level other;
    LockResult expected;
};

class LockTable : public ::testing::TestWithParam<RaiseCase>
{
};

TEST_P(LockTable, RaiseAgainstAnotherHolder)
{
    const RaiseCase c = GetParam();
    const auto master = std::make_shared<ulvoFileMasterLock>();
    const auto mine = master->createFileLock();
    const auto other = master->createFileLock();
    other->setLevel(c.other);

    EXPECT_EQ(mine->tryLock(c.requested), c.expected)
        << ulvoFileLock::text(c.requested) << " against " << ulvoFileLock::text(c.other);
    EXPECT_EQ(mine->getLevel(), c.expected == LockResult::SUCCESS ? c.requested : Level::NONE);
    EXPECT_EQ(other->getLevel(), c.other);
}

INSTANTIATE_TEST_SUITE_P(Levels, LockTable,
    ::testing::Values(RaiseCase { Level::SHARED, Level::NONE, LockResult::SUCCESS },
        RaiseCase { Level::SHARED, Level::SHARED, LockResult::SUCCESS },
        RaiseCase { Level::SHARED, Level::RESERVED, LockResult::SUCCESS },
        RaiseCase { Level::SHARED, Level::EXCLUSIVE, LockResult::BUSY },
        RaiseCase { Level::RESERVED, Level::NONE, LockResult::SUCCESS },
        RaiseCase { Level::RESERVED, Level::SHARED, LockResult::SUCCESS },
        RaiseCase { Level::RESERVED, Level::RESERVED, LockResult::BUSY },
        RaiseCase { Level::RESERVED, Level::EXCLUSIVE, LockResult::BUSY },
        RaiseCase { Level::EXCLUSIVE, Level::NONE, LockResult::SUCCESS },
        RaiseCase { Level::EXCLUSIVE, Level::SHARED, LockResult::BUSY },
        RaiseCase { Level::EXCLUSIVE, Level::RESERVED, LockResult::BUSY },
        RaiseCase { Level::EXCLUSIVE, Level::EXCLUSIVE, LockResult::BUSY }));

// Handles of one path made by a real factory over a real file.
class FileLockTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_path = m_dir.filePath("track.mp3").toStdString();
        const auto writer = m_factory->createFile(m_path, false);
        ASSERT_TRUE(writer->open(ulvoFile::out | ulvoFile::binary));
        ASSERT_EQ(writer->write("abcdef", 6), 6);
        writer->close();
    }

    ulvo::refptr<ulvoFile> handle() { return m_factory->createFile(m_path, false); }

    QTemporaryDir m_dir;
    std::shared_ptr<ulvoFileFactory> m_factory = std::make_shared<ulvoFileFactory>(false);
    std::string m_path;
};

TEST_F(FileLockTest, SharedReservedAndAThirdReader)
{
    const auto a = handle();
    const auto b = handle();
    const auto c = handle();
    EXPECT_EQ(a->lock(Level::SHARED), LockResult::SUCCESS);
    EXPECT_EQ(b->lock(Level::SHARED), LockResult::SUCCESS);
    EXPECT_EQ(a->lock(Level::RESERVED), LockResult::SUCCESS);
    EXPECT_EQ(b->lock(Level::RESERVED), LockResult::BUSY);
    EXPECT_EQ(b->getLockLevel(), Level::SHARED);
    EXPECT_EQ(c->lock(Level::SHARED), LockResult::SUCCESS);
}

TEST_F(FileLockTest, ExclusiveWaitsForReadersToLeave)
{
    auto reader = handle();
    const auto writer = handle();
    ASSERT_EQ(reader->lock(Level::SHARED), LockResult::SUCCESS);
    EXPECT_EQ(writer->lock(Level::EXCLUSIVE), LockResult::BUSY);
    ASSERT_EQ(writer->lock(Level::RESERVED), LockResult::SUCCESS);
    EXPECT_EQ(writer->lock(Level::EXCLUSIVE), LockResult::BUSY);

    reader->lock(Level::NONE);
    EXPECT_EQ(writer->lock(Level::EXCLUSIVE), LockResult::SUCCESS);

    writer->lock(Level::NONE);
    ASSERT_EQ(reader->lock(Level::SHARED), LockResult::SUCCESS);
    reader.reset(); // a destroyed handle gives its level up
    EXPECT_EQ(writer->lock(Level::EXCLUSIVE), LockResult::SUCCESS);
}

TEST_F(FileLockTest, LoweringAlwaysSucceeds)
{
    const auto a = handle();
    const auto b = handle();
    ASSERT_EQ(a->lock(Level::EXCLUSIVE), LockResult::SUCCESS);
    EXPECT_EQ(b->lock(Level::SHARED), LockResult::BUSY);
    EXPECT_EQ(a->lock(Level::SHARED), LockResult::SUCCESS);
    EXPECT_EQ(b->lock(Level::SHARED), LockResult::SUCCESS);
}

TEST_F(FileLockTest, HandlesKeepReadingAndWritingUnderAnotherExclusive)
{
    const auto owner = handle();
    const auto other = handle();
    ASSERT_EQ(owner->lock(Level::EXCLUSIVE), LockResult::SUCCESS);
    ASSERT_TRUE(other->open(ulvoFile::in | ulvoFile::out | ulvoFile::binary));
    ASSERT_TRUE(other->seek(0));
    char buffer[6] = {};
    EXPECT_EQ(other->read(buffer, 6), 6);
    EXPECT_EQ(other->write("gh", 2), 2);
}

TEST_F(FileLockTest, UnlockAboveTheHeldLevelFails)
{
    const auto master = std::make_shared<ulvoFileMasterLock>();
    const auto lock = master->createFileLock();
    ASSERT_EQ(lock->tryLock(Level::SHARED), LockResult::SUCCESS);
    EXPECT_EQ(master->unlock(lock.get(), Level::EXCLUSIVE), LockResult::FAILED);
    EXPECT_EQ(lock->getLevel(), Level::SHARED);
    EXPECT_EQ(lock->unlock(Level::NONE), LockResult::SUCCESS);
    EXPECT_EQ(lock->getLevel(), Level::NONE);
}

TEST_F(FileLockTest, ReservedIsSeenByTheWholeFamily)
{
    const auto master = std::make_shared<ulvoFileMasterLock>();
    const auto a = master->createFileLock();
    const auto b = a->clone();
    EXPECT_FALSE(b->isReserved());
    ASSERT_EQ(a->tryLock(Level::RESERVED), LockResult::SUCCESS);
    EXPECT_TRUE(b->isReserved());
    a->erase();
    EXPECT_FALSE(b->isReserved());
}

TEST_F(FileLockTest, LocksOutlivingTheirMasterFail)
{
    auto master = std::make_shared<ulvoFileMasterLock>();
    const auto lock = master->createFileLock();
    ASSERT_EQ(lock->tryLock(Level::EXCLUSIVE), LockResult::SUCCESS);
    master.reset();
    EXPECT_EQ(lock->getLevel(), Level::NONE);
    EXPECT_EQ(lock->tryLock(Level::SHARED), LockResult::FAILED);
    EXPECT_EQ(lock->unlock(Level::NONE), LockResult::FAILED);
    EXPECT_FALSE(lock->isReserved());
    EXPECT_EQ(lock->clone(), nullptr);
    lock->erase();
}

TEST_F(FileLockTest, AMasterNotOwnedBySharedPointerRefusesLocks)
{
    ulvoFileMasterLock master;
    EXPECT_THROW(master.createFileLock(), std::bad_weak_ptr);
}

TEST_F(FileLockTest, LockerHoldsForItsLifetime)
{
    const auto reader = handle();
    const auto other = handle();
    {
        ulvoFileLocker locker(reader, Level::SHARED);
        EXPECT_EQ(reader->getLockLevel(), Level::SHARED);
        EXPECT_EQ(other->lock(Level::EXCLUSIVE), LockResult::BUSY);
    }
    EXPECT_EQ(reader->getLockLevel(), Level::NONE);
    EXPECT_EQ(other->lock(Level::EXCLUSIVE), LockResult::SUCCESS);
}

TEST_F(FileLockTest, LockerOverSharedPointer)
{
    const std::shared_ptr<ulvoFile> file(handle().detach());
    {
        ulvoFileLocker locker(file, Level::SHARED);
        EXPECT_EQ(file->getLockLevel(), Level::SHARED);
    }
    EXPECT_EQ(file->getLockLevel(), Level::NONE);
}

TEST_F(FileLockTest, LockerFailuresThrowTheirTexts)
{
    const auto deck = handle();
    const auto tagWriter = handle();
    const auto otherReader = handle();
    ulvoFileLocker deckLock(deck, Level::SHARED);

    try {
        ulvoFileLocker again(deck, Level::SHARED);
        FAIL() << "a second locker on one handle must throw";
    } catch (const ulvoFileLocker::RecursiveLockException& e) {
        EXPECT_STREQ(e.what(), "ulvoFile was already locked");
    }
    try {
        ulvoFileLocker writer(tagWriter, Level::EXCLUSIVE);
        FAIL() << "an exclusive locker beside a reader must throw";
    } catch (const ulvoFileLocker::LockFailException& e) {
        EXPECT_STREQ(e.what(), "ulvoFile locking failed");
    }
    EXPECT_EQ(tagWriter->getLockLevel(), Level::NONE); // nothing left locked
    EXPECT_NO_THROW(ulvoFileLocker reader(otherReader, Level::SHARED));

    try {
        ulvoFileLocker none(ulvo::refptr<ulvoFile>(), Level::SHARED);
        FAIL() << "a locker without a file must throw";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "No file in ulvoFileLocker constructor");
    }
    EXPECT_STREQ(ulvoFileLocker::UnLockFailException().what(), "ulvoFile unlocking failed");

    // The deck keeps reading.
    ASSERT_TRUE(deck->open(ulvoFile::in | ulvoFile::binary));
    char buffer[6] = {};
    EXPECT_EQ(deck->read(buffer, 6), 6);
}

TEST_F(FileLockTest, ALockerOutlivingItsFileDoesNothing)
{
    auto file = handle();
    auto locker = std::make_unique<ulvoFileLocker>(file, Level::SHARED);
    file.reset();
    EXPECT_NO_THROW(locker.reset());
}

TEST(FileLockTexts, NamesOfLevelsAndResults)
{
    EXPECT_STREQ(ulvoFileLock::text(LockResult::FAILED), "ulvoFileLock::LockResult::FAILED");
    EXPECT_STREQ(ulvoFileLock::text(LockResult::BUSY), "ulvoFileLock::LockResult::BUSY");
    EXPECT_STREQ(ulvoFileLock::text(LockResult::SUCCESS), "ulvoFileLock::LockResult::SUCCESS");
    EXPECT_STREQ(ulvoFileLock::text(Level::NONE), "ulvoFileLock::Level::NONE");
    EXPECT_STREQ(ulvoFileLock::text(Level::SHARED), "ulvoFileLock::Level::SHARED");
    EXPECT_STREQ(ulvoFileLock::text(Level::RESERVED), "ulvoFileLock::Level::RESERVED");
    EXPECT_STREQ(ulvoFileLock::text(Level::EXCLUSIVE), "ulvoFileLock::Level::EXCLUSIVE");
}

TEST(FileLockStream, ResultsTravelAsOneSignedByte)
{
    QByteArray bytes;
    {
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out << LockResult::FAILED << LockResult::BUSY << LockResult::SUCCESS;
    }
    EXPECT_EQ(bytes, QByteArray("\xFF\x00\x01", 3));

    QDataStream in(bytes);
    LockResult a {}, b {}, c {};
    in >> a >> b >> c;
    EXPECT_EQ(a, LockResult::FAILED);
    EXPECT_EQ(static_cast<int>(a), -1);
    EXPECT_EQ(b, LockResult::BUSY);
    EXPECT_EQ(c, LockResult::SUCCESS);
}

} // namespace
