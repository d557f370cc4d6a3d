// The copy that never leaves a partial file under a real name.
#include "export/safefilecopy.h"

#include "testsupport/tempfolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <atomic>

namespace
{

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

class SafeFileCopyTest : public ::testing::Test
{
protected:
    QByteArray pattern(int size) const
    {
        QByteArray bytes(size, '\0');
        for (int i = 0; i < size; ++i)
            bytes[i] = static_cast<char>((i * 131) ^ (i >> 9));
        return bytes;
    }

    testsupport::TempFolder folder;
    std::atomic<bool> abort { false };
};

TEST_F(SafeFileCopyTest, CopiesInChunksAndReplacesOnlyWhenAsked)
{
    // Three chunks and a bit.
    const QByteArray bytes = pattern(3 * static_cast<int>(SafeFileCopy::kChunkBytes) + 17);
    const QString source = folder.write("source.mp3", bytes);
    QDir().mkpath(folder.file("out"));
    const QString target = folder.file("out/song.mp3");

    const SafeFileCopy::Result copied = SafeFileCopy::copy(source, target, false, abort);
    EXPECT_EQ(copied.status, SafeFileCopy::Status::Copied) << copied.error.toStdString();
    EXPECT_EQ(copied.bytes, bytes.size());
    EXPECT_EQ(readAll(target), bytes);

    // A taken name is not replaced unless asked, and nothing is left beside it.
    const QString newer = folder.write("newer.mp3", "newer");
    EXPECT_EQ(SafeFileCopy::copy(newer, target, false, abort).status, SafeFileCopy::Status::TargetTaken);
    EXPECT_EQ(readAll(target), bytes);
    EXPECT_EQ(SafeFileCopy::copy(newer, target, true, abort).status, SafeFileCopy::Status::Copied);
    EXPECT_EQ(readAll(target), "newer");
    EXPECT_EQ(entries(folder.file("out")), QStringList { "song.mp3" });
}

TEST_F(SafeFileCopyTest, AnAbortOrAFailureLeavesTheOlderFileAndNoTemporaryOne)
{
    const QString source = folder.write("source.mp3", pattern(2 * static_cast<int>(SafeFileCopy::kChunkBytes)));
    QDir().mkpath(folder.file("out"));
    const QString target = folder.write("out/song.mp3", "older");

    abort = true;
    EXPECT_EQ(SafeFileCopy::copy(source, target, true, abort).status, SafeFileCopy::Status::Aborted);
    abort = false;
    EXPECT_EQ(readAll(target), "older");
    EXPECT_EQ(entries(folder.file("out")), QStringList { "song.mp3" });

    // A folder that is gone: the system's reason.
    const SafeFileCopy::Result noFolder = SafeFileCopy::copy(source, folder.file("gone/song.mp3"), false, abort);
    EXPECT_EQ(noFolder.status, SafeFileCopy::Status::Failed);
    EXPECT_EQ(noFolder.error, "No such file or directory");
    EXPECT_EQ(
        SafeFileCopy::copy(folder.file("none.mp3"), target, true, abort).status, SafeFileCopy::Status::SourceMissing);
    // A folder is no file to copy.
    EXPECT_EQ(SafeFileCopy::copy(folder.file("out"), folder.file("copy.mp3"), false, abort).status,
        SafeFileCopy::Status::Failed);
    EXPECT_FALSE(QFileInfo::exists(folder.file("copy.mp3")));
}

TEST_F(SafeFileCopyTest, ACopyOfAReadOnlySourceGetsTheUsersDefaultPermissions)
{
    const QString source = folder.write("source.mp3", "bytes");
    ASSERT_TRUE(QFile::setPermissions(source, QFileDevice::ReadOwner));
    const QString target = folder.file("copy.mp3");
    EXPECT_EQ(SafeFileCopy::copy(source, target, false, abort).status, SafeFileCopy::Status::Copied);
    EXPECT_TRUE(QFileInfo(target).permission(QFileDevice::WriteOwner));
}

} // namespace
