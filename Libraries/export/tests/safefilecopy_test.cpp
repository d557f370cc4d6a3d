// The copy that never leaves a partial file under a real name.
#include "export/copywriters.h"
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

// Copies in steps: written ones stay temporary files until they are synced
// and named; one not synced is refused its name; one let go leaves nothing.
TEST_F(SafeFileCopyTest, CopiesWrittenThenSyncedTogetherThenNamed)
{
    QDir().mkpath(folder.file("out"));
    std::vector<SafeFileCopy::Pending> pending(3);
    std::vector<QByteArray> contents;
    for (int i = 0; i < 3; ++i) {
        contents.push_back(pattern(1000 + i * 4096));
        const QString source = folder.write(QString("s%1.mp3").arg(i), contents.back());
        const SafeFileCopy::Result written = SafeFileCopy::write(
            source, folder.file(QString("out/song%1.mp3").arg(i)), false, abort, pending[std::size_t(i)]);
        ASSERT_EQ(written.status, SafeFileCopy::Status::Copied) << written.error.toStdString();
        EXPECT_EQ(written.bytes, contents.back().size());
    }
    // Only temporary names so far.
    for (const QString& name : entries(folder.file("out")))
        EXPECT_TRUE(SafeFileCopy::isTemporaryName(name)) << name.toStdString();
    EXPECT_EQ(entries(folder.file("out")).size(), 3);

    // Not synced: no name, and its temporary file goes.
    const SafeFileCopy::Result early = SafeFileCopy::name(pending[2]);
    EXPECT_EQ(early.status, SafeFileCopy::Status::Failed);
    EXPECT_TRUE(pending[2].isEmpty());
    EXPECT_EQ(entries(folder.file("out")).size(), 2);

    std::vector<SafeFileCopy::Pending*> both { &pending[0], &pending[1] };
    const SafeFileCopy::Result synced = SafeFileCopy::sync(both);
    ASSERT_EQ(synced.status, SafeFileCopy::Status::Copied) << synced.error.toStdString();
    ASSERT_EQ(SafeFileCopy::name(pending[0]).status, SafeFileCopy::Status::Copied);
    EXPECT_EQ(readAll(folder.file("out/song0.mp3")), contents[0]);
    // Let go unnamed: nothing of it stays.
    pending[1] = SafeFileCopy::Pending();
    EXPECT_EQ(entries(folder.file("out")), QStringList { "song0.mp3" });

    // A name taken meanwhile: refused, the older file kept, nothing left beside it.
    SafeFileCopy::Pending again;
    const QString newer = folder.write("newer.mp3", "newer");
    ASSERT_EQ(SafeFileCopy::write(newer, folder.file("out/song0.mp3"), false, abort, again).status,
        SafeFileCopy::Status::Copied);
    std::vector<SafeFileCopy::Pending*> one { &again };
    ASSERT_EQ(SafeFileCopy::sync(one).status, SafeFileCopy::Status::Copied);
    EXPECT_EQ(SafeFileCopy::name(again).status, SafeFileCopy::Status::TargetTaken);
    EXPECT_EQ(readAll(folder.file("out/song0.mp3")), contents[0]);
    EXPECT_EQ(entries(folder.file("out")), QStringList { "song0.mp3" });
}

// Copies handed to writers come back in the order they were handed over,
// whole, small ones written side by side and large ones alone; copies
// never taken leave nothing behind once the writers go.
TEST_F(SafeFileCopyTest, CopiesHandedToWritersComeBackWholeAndThoseNeverTakenLeaveNothing)
{
    QDir().mkpath(folder.file("out"));
    std::vector<QByteArray> contents;
    std::vector<std::shared_ptr<CopyWriters::Copy>> copies;
    {
        CopyWriters writers(3, abort);
        for (int i = 0; i < 40; ++i) {
            // Every tenth of more than one chunk.
            const int size = i % 10 == 3 ? static_cast<int>(SafeFileCopy::kChunkBytes) * 2 + i : 1000 + i;
            contents.push_back(pattern(size).append(char(i)));
            const QString source = folder.write(QStringLiteral("song%1.mp3").arg(i), contents.back());
            copies.push_back(writers.write(
                source, folder.file(QStringLiteral("out/song%1.mp3").arg(i)), false, contents.back().size()));
        }
        std::vector<SafeFileCopy::Pending> pending(copies.size());
        std::vector<SafeFileCopy::Pending*> toSync;
        for (std::size_t i = 0; i < copies.size(); ++i) {
            const SafeFileCopy::Result written = copies[i]->take(pending[i]);
            ASSERT_EQ(written.status, SafeFileCopy::Status::Copied) << written.error.toStdString();
            EXPECT_EQ(written.bytes, contents[i].size());
            toSync.push_back(&pending[i]);
        }
        ASSERT_EQ(SafeFileCopy::sync(toSync).status, SafeFileCopy::Status::Copied);
        for (std::size_t i = 0; i < pending.size(); ++i)
            ASSERT_EQ(SafeFileCopy::name(pending[i]).status, SafeFileCopy::Status::Copied);
        for (std::size_t i = 0; i < contents.size(); ++i)
            EXPECT_EQ(readAll(folder.file(QStringLiteral("out/song%1.mp3").arg(i))), contents[i]) << i;

        // Handed over, never taken.
        copies.clear();
        QDir().mkpath(folder.file("later"));
        for (int i = 0; i < 40; ++i)
            copies.push_back(writers.write(folder.file(QStringLiteral("song%1.mp3").arg(i)),
                folder.file(QStringLiteral("later/song%1.mp3").arg(i)), false, contents[i].size()));
    }
    copies.clear();
    EXPECT_EQ(entries(folder.file("later")), QStringList());
    EXPECT_EQ(entries(folder.file("out")).size(), 40);
}

} // namespace
