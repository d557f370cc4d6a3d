#include "ulvo/filefactory.h"
#include "ulvo/stdfile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <string>

namespace
{

using Level = ulvoFileLock::Level;
using LockResult = ulvoFileLock::LockResult;

constexpr ulvoFile::OpenMode kRead = ulvoFile::in | ulvoFile::binary;
constexpr ulvoFile::OpenMode kWrite = ulvoFile::out | ulvoFile::binary;
constexpr ulvoFile::OpenMode kReadWrite = ulvoFile::in | ulvoFile::out | ulvoFile::binary;

class StdFileTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    std::string path(const char* name) const { return m_dir.filePath(name).toStdString(); }

    std::string writeFile(const char* name, const QByteArray& content)
    {
        const std::string p = path(name);
        QFile file(QString::fromStdString(p));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        return p;
    }

    static QByteArray readAll(const std::string& p)
    {
        QFile file(QString::fromStdString(p));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir m_dir;
    std::shared_ptr<ulvoFileFactory> m_factory = std::make_shared<ulvoFileFactory>(false);
};

TEST_F(StdFileTest, WritesAndReadsBack)
{
    const std::string p = path("new.bin");
    const auto file = m_factory->createFile(p, false);
    EXPECT_EQ(file->fileName(), p);
    EXPECT_FALSE(file->canRead());
    EXPECT_EQ(file->read(nullptr, 0), -1); // not open

    ASSERT_TRUE(file->open(kWrite));
    EXPECT_TRUE(file->canWrite());
    EXPECT_FALSE(file->canRead());
    EXPECT_EQ(file->write("0123456789", 10), 10);
    EXPECT_EQ(file->position(), 10);
    EXPECT_EQ(file->flush(), 0);
    EXPECT_EQ(file->sync(), 0);
    file->close();

    ASSERT_TRUE(file->open(kRead));
    EXPECT_EQ(file->write("x", 1), -1);
    EXPECT_EQ(file->length(), 10);
    ASSERT_TRUE(file->seek(4));
    char buffer[16] = {};
    EXPECT_EQ(file->read(buffer, 16), 6);
    EXPECT_EQ(std::string(buffer, 6), "456789");
    EXPECT_EQ(file->read(buffer, 16), 0);
    EXPECT_TRUE(file->eof());
    EXPECT_EQ(file->sectorSize(), 512);
}

TEST_F(StdFileTest, OpeningAMissingFileForReadingFails)
{
    const auto file = m_factory->createFile(path("missing.mp3"), false);
    EXPECT_FALSE(file->open(kRead));
    EXPECT_EQ(file->read(nullptr, 1), -1);
    EXPECT_EQ(file->length(), 0);
}

// A folder is no file in any mode, and no open, failed or not, leaves a
// descriptor behind once the handle is closed, reopened or gone.
TEST_F(StdFileTest, AFolderDoesNotOpenAndNoOpenLeavesADescriptorBehind)
{
    const auto descriptors = [] {
        return QDir(QStringLiteral("/proc/self/fd"))
            .entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot)
            .size();
    };
    const int before = descriptors();
    {
        const auto folder = m_factory->createFile(m_dir.path().toStdString(), false);
        EXPECT_FALSE(folder->open(kRead));
        EXPECT_FALSE(folder->open(kReadWrite));
        EXPECT_FALSE(folder->canRead());
        const auto file = m_factory->createFile(writeFile("data.bin", "abc"), false);
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(file->open(i == 1 ? kReadWrite : kRead)) << "reopening closes the earlier descriptor";
        char buffer[3] = {};
        EXPECT_EQ(file->readAt(buffer, 3, 0), 3);
        EXPECT_EQ(file->remove(), 0);
        EXPECT_FALSE(QFile::exists(QString::fromStdString(path("data.bin"))));
        const auto kept = m_factory->createFile(writeFile("kept.bin", "abc"), false);
        ASSERT_TRUE(kept->open(kRead));
    }
    EXPECT_EQ(descriptors(), before);
}

TEST_F(StdFileTest, ReadWriteOpensAtTheEnd)
{
    const std::string p = writeFile("data.bin", "abcdef");
    const auto file = m_factory->createFile(p, false);
    ASSERT_TRUE(file->open(kReadWrite));
    EXPECT_EQ(file->position(), 6);
    char buffer[4] = {};
    EXPECT_EQ(file->read(buffer, 4), 0);
    ASSERT_TRUE(file->seek(1));
    EXPECT_EQ(file->read(buffer, 2), 2);
    EXPECT_EQ(std::string(buffer, 2), "bc");
    EXPECT_EQ(file->write("XY", 2), 2);
    file->close();
    EXPECT_EQ(readAll(p), QByteArray("abcXYf"));
}

TEST_F(StdFileTest, AppendAndTruncateModes)
{
    const std::string p = writeFile("log.txt", "abc");
    const auto file = m_factory->createFile(p, false);
    ASSERT_TRUE(file->open(ulvoFile::out | ulvoFile::app | ulvoFile::binary));
    EXPECT_EQ(file->write("def", 3), 3);
    file->close();
    EXPECT_EQ(readAll(p), QByteArray("abcdef"));

    ASSERT_TRUE(file->open(ulvoFile::out | ulvoFile::trunc | ulvoFile::binary));
    EXPECT_EQ(file->length(), 0);
    file->close();
}

TEST_F(StdFileTest, WithoutBinaryTheFileIsReadAsText)
{
    const std::string p = writeFile("lines.txt", "a\r\nb");
    const auto file = m_factory->createFile(p, false);
    ASSERT_TRUE(file->open(ulvoFile::in));
    char buffer[8] = {};
    const auto count = file->read(buffer, 8);
    EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(count)), "a\nb");
    file->close();

    ASSERT_TRUE(file->open(kRead));
    EXPECT_EQ(file->read(buffer, 8), 4);
}

TEST_F(StdFileTest, TruncateSetsTheSize)
{
    const std::string p = writeFile("cut.bin", "0123456789");
    const auto file = m_factory->createFile(p, false);
    ASSERT_TRUE(file->open(kReadWrite));
    EXPECT_TRUE(file->truncate(4));
    EXPECT_EQ(file->length(), 4);
    EXPECT_FALSE(file->truncate(-1));
    file->close();
    EXPECT_EQ(readAll(p), QByteArray("0123"));
}

TEST_F(StdFileTest, EmptyFileIsAtItsEndRightAfterOpening)
{
    const auto file = m_factory->createFile(writeFile("empty.bin", {}), false);
    ASSERT_TRUE(file->open(kRead));
    EXPECT_TRUE(file->eof());
}

TEST_F(StdFileTest, RemoveClosesAndDeletesOnce)
{
    const std::string p = writeFile("gone.bin", "x");
    const auto file = m_factory->createFile(p, false);
    ASSERT_TRUE(file->open(kRead));
    EXPECT_EQ(file->remove(), 0);
    EXPECT_FALSE(file->canRead());
    EXPECT_FALSE(QFile::exists(QString::fromStdString(p)));
    EXPECT_EQ(file->remove(), -1);
    EXPECT_EQ(m_factory->deleteFile(file), -1);

    const auto other = m_factory->createFile(writeFile("other.bin", "y"), false);
    EXPECT_EQ(m_factory->deleteFile(other), 0);
}

TEST_F(StdFileTest, CloneIsAClosedHandleOfTheSameFamily)
{
    const std::string p = writeFile("song.flac", "flac");
    const auto file = m_factory->createFile(p, false);
    ASSERT_TRUE(file->open(kRead));
    ASSERT_EQ(file->lock(Level::EXCLUSIVE), LockResult::SUCCESS);

    const auto copy = file->clone();
    EXPECT_EQ(copy->fileName(), p);
    EXPECT_FALSE(copy->canRead());
    EXPECT_EQ(copy->getLockLevel(), Level::NONE);
    EXPECT_EQ(copy->lock(Level::SHARED), LockResult::BUSY);
    file->close(); // closing keeps the level
    EXPECT_EQ(file->getLockLevel(), Level::EXCLUSIVE);
    EXPECT_EQ(copy->lock(Level::SHARED), LockResult::BUSY);
}

TEST_F(StdFileTest, OnePathSpellingIsOneLockFamily)
{
    const std::string p = writeFile("a.wav", "riff");
    const auto first = m_factory->createFile(p, false);
    const auto second = m_factory->createFile(p, false);
    EXPECT_NE(first, second);
    ASSERT_EQ(first->lock(Level::EXCLUSIVE), LockResult::SUCCESS);
    EXPECT_EQ(second->lock(Level::SHARED), LockResult::BUSY);

    // Other spellings of the same file are other families.
    const std::string dir = m_dir.path().toStdString();
    for (const std::string& spelling : { dir + "/./a.wav", dir + "//a.wav", dir + "/A.wav" }) {
        const auto other = m_factory->createFile(spelling, false);
        EXPECT_EQ(other->lock(Level::SHARED), LockResult::SUCCESS) << spelling;
    }
}

TEST_F(StdFileTest, WithoutCachingTheFactoryHandsOutLocalFiles)
{
    const auto file = m_factory->createFile(writeFile("t.mp3", "x"), true);
    EXPECT_NE(dynamic_cast<ulvoStdFile*>(file.get()), nullptr);
    EXPECT_FALSE(m_factory->hasCaching());
    EXPECT_EQ(m_factory->cacheFile(file, false), file);
}

TEST_F(StdFileTest, FilesMayBeOwnedAndDeletedPlainly)
{
    const std::unique_ptr<ulvoFile> owned(m_factory->createFile(writeFile("x.aif", "x"), false).detach());
    EXPECT_TRUE(owned->open(kRead));
}

TEST_F(StdFileTest, FileInfoSplitsTheName)
{
    auto file = m_factory->createFile("/music/live.set.mp3", false);
    const ulvoFileInfo info(file);
    EXPECT_EQ(info.fileName(), "live.set.mp3");
    EXPECT_EQ(info.filePath(), "/music");
    EXPECT_EQ(info.fileExtension(true), "set.mp3");
    EXPECT_EQ(info.fileExtension(false), "mp3");

    const ulvoFileInfo bare(m_factory->createFile("README", false));
    EXPECT_EQ(bare.fileExtension(false), "");
    auto plain = m_factory->createFile("README", false);
    const ulvoFileInfo plainInfo(plain);
    EXPECT_EQ(plainInfo.fileName(), "README");
    EXPECT_EQ(plainInfo.filePath(), "README");
    EXPECT_EQ(plainInfo.fileExtension(true), "README");

    file.reset();
    EXPECT_EQ(info.fileName(), "");
    EXPECT_EQ(info.filePath(), "");
}

// checkAccess as seen by a process of the given user (a forked child when
// the test runs as root, which the system lets read and write everything).
bool checkAccessAs(ulvoFileFactory& factory, const std::string& path, ulvoFile::Access access, uid_t user)
{
    if (::geteuid() != 0)
        return factory.checkAccess(path, access);
    const pid_t child = ::fork();
    if (child == 0) {
        const gid_t group = static_cast<gid_t>(user);
        if (::setgroups(0, nullptr) != 0 || ::setresgid(group, group, group) != 0 || ::setresuid(user, user, user) != 0)
            ::_exit(2);
        ::_exit(factory.checkAccess(path, access) ? 1 : 0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 2) << "could not change user";
    return WIFEXITED(status) && WEXITSTATUS(status) == 1;
}

TEST_F(StdFileTest, AccessIsWhatTheSystemAllowsThisProcess)
{
    constexpr uid_t kUnprivileged = 65534;
    const bool root = ::geteuid() == 0;
    const uid_t owner = root ? kUnprivileged : ::geteuid();
    ASSERT_EQ(::chmod(m_dir.path().toLocal8Bit().constData(), 0711), 0);

    struct Case {
        mode_t mode;
        bool read;
        bool readWrite;
    };
    for (const Case c : { Case { 0400, true, false }, Case { 0600, true, true }, Case { 0200, false, false },
             Case { 0000, false, false } }) {
        const std::string p = writeFile("perm.bin", "x");
        ASSERT_EQ(::chown(p.c_str(), owner, static_cast<gid_t>(-1)), 0);
        ASSERT_EQ(::chmod(p.c_str(), c.mode), 0);
        EXPECT_TRUE(checkAccessAs(*m_factory, p, ulvoFile::EXISTS, owner));
        EXPECT_EQ(checkAccessAs(*m_factory, p, ulvoFile::READ, owner), c.read) << std::oct << c.mode;
        EXPECT_EQ(checkAccessAs(*m_factory, p, ulvoFile::READ_WRITE, owner), c.readWrite) << std::oct << c.mode;
        ASSERT_EQ(::chmod(p.c_str(), 0600), 0);
        QFile::remove(QString::fromStdString(p));
    }

    EXPECT_FALSE(m_factory->checkAccess(path("missing"), ulvoFile::EXISTS));
    EXPECT_FALSE(m_factory->checkAccess(path("missing"), ulvoFile::READ));
    EXPECT_FALSE(m_factory->checkAccess(writeFile("odd.bin", "x"), static_cast<ulvoFile::Access>(7)));

    if (!root)
        GTEST_SKIP() << "a file of another user needs root to set up";
    // Owner bits alone would say yes; another user may not read a 0600 file.
    const std::string p = writeFile("private.bin", "x");
    ASSERT_EQ(::chmod(p.c_str(), 0600), 0);
    EXPECT_FALSE(checkAccessAs(*m_factory, p, ulvoFile::READ, kUnprivileged));
    EXPECT_TRUE(checkAccessAs(*m_factory, p, ulvoFile::EXISTS, kUnprivileged));
}

} // namespace
