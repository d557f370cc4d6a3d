// The exclusive lock file: one holder at a time, seen as held only while it
// is, no link in its place followed,
// no file left once nobody holds it, and a taker that waited on a file its
// holder removed holding the lock of the file at the path, so that no third
// taker gets a second lock.
#include "ulvo/exclusivefilelock.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <string>

namespace
{

using namespace std::chrono_literals;

TEST(ExclusiveFileLock, OneHolderAtATimeAndNoFileLeftOnceNobodyHoldsIt)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const std::string file = folder.filePath(QStringLiteral(".writer.lock")).toStdString();
    std::string why;
    auto first = ulvo::ExclusiveFileLock::take(file, 0ms, why);
    ASSERT_TRUE(first) << why;
    EXPECT_TRUE(QFile::exists(QString::fromStdString(file)));
    EXPECT_FALSE(ulvo::ExclusiveFileLock::take(file, 50ms, why));
    EXPECT_EQ(why, "in use");
    first.reset();
    EXPECT_FALSE(QFile::exists(QString::fromStdString(file)));

    // Taken again, the file is made again.
    auto again = ulvo::ExclusiveFileLock::take(file, 0ms, why);
    ASSERT_TRUE(again) << why;
    EXPECT_TRUE(QFile::exists(QString::fromStdString(file)));
}

TEST(ExclusiveFileLock, IsHeldOnlyWhileSomebodyHoldsIt)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const std::string file = folder.filePath(QStringLiteral(".writer.lock")).toStdString();
    EXPECT_FALSE(ulvo::ExclusiveFileLock::isHeld(file));
    EXPECT_FALSE(QFile::exists(QString::fromStdString(file)));
    std::string why;
    auto holder = ulvo::ExclusiveFileLock::take(file, 0ms, why);
    ASSERT_TRUE(holder) << why;
    EXPECT_TRUE(ulvo::ExclusiveFileLock::isHeld(file));
    holder.reset();
    EXPECT_FALSE(ulvo::ExclusiveFileLock::isHeld(file));

    // A file nobody locks, left by a killed holder, is not held; the probe
    // leaves it as it was.
    QFile left(QString::fromStdString(file));
    ASSERT_TRUE(left.open(QIODevice::WriteOnly));
    left.close();
    EXPECT_FALSE(ulvo::ExclusiveFileLock::isHeld(file));
    EXPECT_TRUE(left.exists());
}

TEST(ExclusiveFileLock, ALinkInTheLockFilesPlaceIsNotFollowed)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString file = folder.filePath(QStringLiteral(".writer.lock"));
    const QString elsewhere = folder.filePath(QStringLiteral("elsewhere"));
    ASSERT_TRUE(QFile::link(elsewhere, file));
    std::string why;
    EXPECT_FALSE(ulvo::ExclusiveFileLock::take(file.toStdString(), 0ms, why));
    EXPECT_EQ(why, "the lock file " + file.toStdString() + " cannot be made");
    EXPECT_FALSE(QFile::exists(elsewhere));
    EXPECT_EQ(QFile::symLinkTarget(file), elsewhere);
}

TEST(ExclusiveFileLock, AWaiterOnTheRemovedFileHoldsTheLockOfThePath)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const std::string file = folder.filePath(QStringLiteral(".writer.lock")).toStdString();
    for (int round = 0; round < 20; ++round) {
        std::string why;
        auto holder = ulvo::ExclusiveFileLock::take(file, 0ms, why);
        ASSERT_TRUE(holder) << why;
        // The waiter opens the file and waits on it while the holder has it.
        std::promise<void> waiting;
        std::future<std::unique_ptr<ulvo::ExclusiveFileLock>> waiter
            = std::async(std::launch::async, [&file, &waiting] {
                  std::string reason;
                  waiting.set_value();
                  return ulvo::ExclusiveFileLock::take(file, 10s, reason);
              });
        waiting.get_future().wait();
        holder.reset();
        std::unique_ptr<ulvo::ExclusiveFileLock> next = waiter.get();
        ASSERT_TRUE(next) << "round " << round;
        // While it holds the lock, its file is the one at the path, and
        // nobody else gets the lock.
        EXPECT_TRUE(QFile::exists(QString::fromStdString(file))) << "round " << round;
        EXPECT_FALSE(ulvo::ExclusiveFileLock::take(file, 0ms, why)) << "round " << round;
        next.reset();
        EXPECT_FALSE(QFile::exists(QString::fromStdString(file))) << "round " << round;
    }
}

} // namespace
