#include "ulvo/cachedfile.h"
#include "ulvo/filecachingthread.h"
#include "ulvo/filefactory.h"
#include "ulvo/stdfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "testsupport/waituntil.h"

#include "testsupport/randombytes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <random>
#include <stdexcept>
#include <thread>
#include <vector>

#include <sys/stat.h>

namespace
{

using Status = ulvoFileCachingStatus;
using namespace std::chrono_literals;
using testsupport::waitUntil;

constexpr ulvoFile::OpenMode kRead = ulvoFile::in | ulvoFile::binary;

mode_t modeOf(const QString& path)
{
    struct stat status {
    };
    return ::lstat(path.toLocal8Bit().constData(), &status) == 0 ? status.st_mode & 0777 : 07777;
}

using testsupport::randomBytes;

// Records every status a caching thread announces.
class StatusRecorder : public ulvo::refcounted, public ulvoFileCachingThreadListener
{
public:
    void notifyAboutCache(Status status) override
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_seen.push_back(status);
    }
    std::vector<Status> seen() const
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_seen;
    }
    bool saw(Status status) const
    {
        const auto all = seen();
        return std::find(all.begin(), all.end(), status) != all.end();
    }

private:
    mutable std::mutex m_mutex;
    std::vector<Status> m_seen;
};

class CachedFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_runtime.isValid());
        ASSERT_TRUE(m_music.isValid());
        // The per-user folder of this test alone.
        qputenv("XDG_RUNTIME_DIR", m_runtime.path().toLocal8Bit());
        m_factory = std::make_shared<ulvoFileFactory>(true);
    }

    std::string writeSource(const char* name, const QByteArray& content)
    {
        const QString path = m_music.filePath(QString::fromUtf8(name));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        EXPECT_EQ(file.write(content), content.size());
        return path.toStdString();
    }

    ulvo::refptr<ulvoCachedFile> cached(const std::string& path)
    {
        auto file = ulvo::dynamic_refptr_cast<ulvoCachedFile>(m_factory->createFile(path, true));
        EXPECT_TRUE(file) << "expected a cached file for " << path;
        return file;
    }

    QString tempFolder() const { return QString::fromStdString(ulvoFileCachingUtils::getTempFolder()); }
    QStringList copies() const { return QDir(tempFolder()).entryList(QDir::Files | QDir::NoDotAndDotDot); }

    static QByteArray readRest(ulvoFile& file)
    {
        QByteArray all;
        char buffer[3000];
        for (std::int64_t n; (n = file.read(buffer, sizeof buffer)) > 0;)
            all.append(buffer, static_cast<int>(n));
        return all;
    }

    QTemporaryDir m_runtime;
    QTemporaryDir m_music;
    std::shared_ptr<ulvoFileFactory> m_factory;
};

TEST_F(CachedFileTest, TheFolderIsPrivateToThisUser)
{
    EXPECT_EQ(tempFolder(), m_runtime.filePath("HalvernTempFiles"));
    EXPECT_TRUE(QFileInfo(tempFolder()).isDir());
    EXPECT_EQ(modeOf(tempFolder()), 0700u);
}

TEST_F(CachedFileTest, WithoutARuntimeFolderAPrivateFolderInTheTemporaryLocation)
{
    m_factory.reset();
    QTemporaryDir temp;
    qunsetenv("XDG_RUNTIME_DIR");
    qputenv("TMPDIR", temp.path().toLocal8Bit());
    {
        const auto factory = std::make_shared<ulvoFileFactory>(true);
        const QString expected = temp.filePath(QStringLiteral("ulvo-%1/HalvernTempFiles").arg(::geteuid()));
        EXPECT_EQ(tempFolder(), expected);
        EXPECT_EQ(modeOf(expected), 0700u);
        EXPECT_EQ(modeOf(QFileInfo(expected).absolutePath()), 0700u);
    }
    EXPECT_FALSE(QFileInfo::exists(temp.filePath(QStringLiteral("ulvo-%1/HalvernTempFiles").arg(::geteuid()))));
}

TEST_F(CachedFileTest, AFolderOthersCanEnterOrALinkIsRefused)
{
    m_factory.reset();
    const QByteArray folder = m_runtime.filePath("HalvernTempFiles").toLocal8Bit();
    ASSERT_EQ(::mkdir(folder.constData(), 0755), 0);
    ASSERT_EQ(::chmod(folder.constData(), 0755), 0);
    EXPECT_THROW(std::make_shared<ulvoFileFactory>(true), std::filesystem::filesystem_error);
    ASSERT_EQ(::rmdir(folder.constData()), 0);

    QTemporaryDir elsewhere;
    ASSERT_EQ(::symlink(elsewhere.path().toLocal8Bit().constData(), folder.constData()), 0);
    EXPECT_THROW(std::make_shared<ulvoFileFactory>(true), std::filesystem::filesystem_error);
}

TEST_F(CachedFileTest, TheCopyEqualsItsSourceAndIsRemovedAfterClose)
{
    const QByteArray content = randomBytes(300 * 1024 + 123, 1);
    const std::string source = writeSource("source.mp3", content);
    const auto file = cached(source);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->fileName(), source);
    EXPECT_EQ(file->length(), content.size());
    EXPECT_EQ(file->cacheStatus(), Status::INITIAL);

    ASSERT_TRUE(file->open(kRead));
    char head[1000];
    ASSERT_EQ(file->read(head, sizeof head), 1000);
    EXPECT_EQ(QByteArray(head, 1000), content.left(1000));

    ASSERT_TRUE(waitUntil([&] { return file->cacheStatus() == Status::CACHED; }));
    const auto copy = file->cachedFile();
    ASSERT_TRUE(copy);
    EXPECT_EQ(file->activeFile(), copy);
    EXPECT_NE(file->originalFile(), copy);
    const QString copyPath = QString::fromStdString(copy->fileName());
    EXPECT_EQ(QFileInfo(copyPath).absolutePath(), tempFolder());
    EXPECT_TRUE(QRegularExpression("^[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}_source\\.mp3$")
                    .match(QFileInfo(copyPath).fileName())
                    .hasMatch())
        << copyPath.toStdString();
    EXPECT_EQ(modeOf(copyPath), 0600u);
    {
        QFile written(copyPath);
        ASSERT_TRUE(written.open(QIODevice::ReadOnly));
        EXPECT_TRUE(written.readAll() == content) << "the copy differs from its source";
    }

    // Reading goes on at the same position, now from the copy.
    EXPECT_EQ(file->position(), 1000);
    EXPECT_TRUE(readRest(*file) == content.mid(1000));
    EXPECT_TRUE(file->eof());

    file->close();
    ASSERT_TRUE(waitUntil([&] { return file->cacheStatus() == Status::REMOVED; }));
    EXPECT_FALSE(QFileInfo::exists(copyPath));
    EXPECT_TRUE(copies().isEmpty());
}

TEST_F(CachedFileTest, TheThreadIsNamedForDebuggers)
{
    const auto file = cached(writeSource("named.mp3", "x"));
    EXPECT_TRUE(waitUntil([] {
        for (const QString& task : QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(task));
            if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "ulvoFileCaching")
                return true;
        }
        return false;
    }));
}

TEST_F(CachedFileTest, AReopenedFileReadsTheSourceAndAsksForANewCopy)
{
    const QByteArray content = randomBytes(64 * 1024, 2);
    const auto file = cached(writeSource("again.mp3", content));
    ASSERT_TRUE(file->open(kRead));
    ASSERT_TRUE(waitUntil([&] { return file->cacheStatus() == Status::CACHED; }));
    const std::string firstCopy = file->cachedFile()->fileName();
    file->close();
    ASSERT_TRUE(waitUntil([&] { return file->cacheStatus() == Status::REMOVED; }));

    ASSERT_TRUE(file->open(kRead));
    // The new copy can be finished before we look: the source is read until then.
    if (file->activeFile() != file->originalFile()) {
        EXPECT_EQ(file->cacheStatus(), Status::CACHED);
    }
    EXPECT_TRUE(readRest(*file) == content);
    ASSERT_TRUE(waitUntil([&] { return file->cacheStatus() == Status::CACHED; }));
    EXPECT_NE(file->cachedFile()->fileName(), firstCopy);
}

TEST_F(CachedFileTest, TheCopyStaysUntilTheLastUserCloses)
{
    const QByteArray content = randomBytes(40 * 1024, 3);
    const auto first = cached(writeSource("shared.mp3", content));
    const auto second = ulvo::dynamic_refptr_cast<ulvoCachedFile>(first->clone());
    ASSERT_TRUE(second);
    EXPECT_EQ(second->cachingThread(), first->cachingThread());

    ASSERT_TRUE(first->open(kRead));
    ASSERT_TRUE(second->open(kRead));
    ASSERT_TRUE(waitUntil([&] { return second->cacheStatus() == Status::CACHED; }));
    const QString copyPath = QString::fromStdString(first->cachingThread()->cachedFile()->fileName());

    first->close();
    std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(QFileInfo::exists(copyPath));
    EXPECT_EQ(second->cacheStatus(), Status::CACHED);
    EXPECT_TRUE(readRest(*second) == content);

    second->close();
    ASSERT_TRUE(waitUntil([&] { return second->cacheStatus() == Status::REMOVED; }));
    EXPECT_FALSE(QFileInfo::exists(copyPath));

    // A clone made now starts on the source; its open asks for a new copy.
    const auto third = ulvo::dynamic_refptr_cast<ulvoCachedFile>(first->clone());
    EXPECT_EQ(third->activeFile(), third->originalFile());
    ASSERT_TRUE(third->open(kRead));
    ASSERT_TRUE(waitUntil([&] { return third->cacheStatus() == Status::CACHED; }));
    EXPECT_NE(QString::fromStdString(third->cachedFile()->fileName()), copyPath);

    // A clone made while the copy is complete starts on it.
    const auto fourth = ulvo::dynamic_refptr_cast<ulvoCachedFile>(third->clone());
    EXPECT_EQ(fourth->cacheStatus(), Status::CACHED);
    EXPECT_NE(fourth->activeFile(), fourth->originalFile());
}

TEST_F(CachedFileTest, AClonePreparedOnACopyThatWasDeletedMeanwhileOpensTheSource)
{
    const QByteArray content = randomBytes(20 * 1024, 7);
    const auto first = cached(writeSource("gone.mp3", content));
    ASSERT_TRUE(first->open(kRead));
    ASSERT_TRUE(waitUntil([&] { return first->cacheStatus() == Status::CACHED; }));

    // Made while the copy is complete, so it starts on the copy; not opened yet.
    const auto clone = ulvo::dynamic_refptr_cast<ulvoCachedFile>(first->clone());
    ASSERT_NE(clone->activeFile(), clone->originalFile());

    // The last open user closes: the copy is deleted before the clone opens.
    first->close();
    ASSERT_TRUE(waitUntil([&] { return first->cacheStatus() == Status::REMOVED; }));

    // The clone's open asks for a new copy, which may already be complete by
    // the time it is checked: the clone reads either the source or that copy,
    // never the deleted one.
    ASSERT_TRUE(clone->open(kRead));
    const auto active = clone->activeFile();
    if (active != clone->originalFile()) {
        ASSERT_TRUE(clone->cachedFile());
        EXPECT_EQ(active, clone->cachedFile());
        EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(clone->cachedFile()->fileName())));
    }
    EXPECT_TRUE(readRest(*clone) == content);
}

TEST_F(CachedFileTest, AClonePreparedOnAReplacedCopyOpensTheNewerCopy)
{
    const QByteArray content = randomBytes(20 * 1024, 8);
    const auto first = cached(writeSource("replaced.mp3", content));
    ASSERT_TRUE(first->open(kRead));
    ASSERT_TRUE(waitUntil([&] { return first->cacheStatus() == Status::CACHED; }));
    const auto clone = ulvo::dynamic_refptr_cast<ulvoCachedFile>(first->clone());

    first->close();
    ASSERT_TRUE(waitUntil([&] { return first->cacheStatus() == Status::REMOVED; }));
    ASSERT_TRUE(first->open(kRead));
    ASSERT_TRUE(waitUntil([&] { return first->cacheStatus() == Status::CACHED; }));
    const std::string newerCopy = first->cachingThread()->cachedFile()->fileName();

    ASSERT_TRUE(clone->open(kRead));
    ASSERT_TRUE(clone->cachedFile());
    EXPECT_EQ(clone->cachedFile()->fileName(), newerCopy);
    EXPECT_EQ(clone->activeFile(), clone->cachedFile());
    EXPECT_TRUE(readRest(*clone) == content);
}

TEST_F(CachedFileTest, WritingIsRefused)
{
    const auto file = cached(writeSource("ro.mp3", "abc"));
    try {
        file->open(ulvoFile::in | ulvoFile::out | ulvoFile::binary);
        FAIL() << "opening for writing must throw";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Writing is currently not supported for cached files");
    }
    try {
        file->write("x", 1);
        FAIL() << "writing must throw";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "writing is currently not supported with cached files.");
    }
    EXPECT_EQ(file->lock(ulvoFileLock::Level::EXCLUSIVE), ulvoFileLock::LockResult::SUCCESS);
    EXPECT_EQ(file->getLockLevel(), ulvoFileLock::Level::NONE);
    EXPECT_EQ(file->flush(), 0);

    // The refused open did not count as a user: one open and close delete the copy.
    ASSERT_TRUE(file->open(kRead));
    ASSERT_TRUE(waitUntil([&] { return file->cacheStatus() == Status::CACHED; }));
    file->close();
    EXPECT_TRUE(waitUntil([&] { return file->cacheStatus() == Status::REMOVED; }));
}

TEST_F(CachedFileTest, ReadingBeforeOpeningFails)
{
    const auto file = cached(writeSource("closed.mp3", "abc"));
    char buffer[4];
    EXPECT_EQ(file->read(buffer, 4), -1);
}

TEST_F(CachedFileTest, PrefetchReadsThroughWithoutACopy)
{
    const auto plain = m_factory->createFile(writeSource("remote.mp3", randomBytes(50 * 1024, 4)), false);
    const auto file = ulvo::dynamic_refptr_cast<ulvoCachedFile>(m_factory->cacheFile(plain, true));
    ASSERT_TRUE(file);
    const ulvo::refptr<StatusRecorder> recorder(new StatusRecorder);
    file->cachingThread()->addListener(recorder.get());

    ASSERT_TRUE(file->open(kRead));
    ASSERT_TRUE(waitUntil([&] {
        const auto seen = recorder->seen();
        return seen.size() >= 2 && seen.back() == Status::IDLE;
    }));
    EXPECT_EQ(recorder->seen(), (std::vector<Status> { Status::CACHING, Status::IDLE }));
    EXPECT_TRUE(copies().isEmpty());
    EXPECT_EQ(file->activeFile(), file->originalFile());
    file->cachingThread()->removeListener(recorder.get());
}

TEST_F(CachedFileTest, AFileLargerThanTheFreeSpaceIsNotCached)
{
    const std::string path = writeSource("huge.wav", {});
    // Larger than the whole file system: what other programs free meanwhile
    // never makes room for it (the free space changes by far more than a few
    // megabytes while they build and test).
    const auto space = std::filesystem::space(ulvoFileCachingUtils::getTempFolder());
    if (::truncate(path.c_str(), static_cast<off_t>(space.capacity + (1u << 20))) != 0)
        GTEST_SKIP() << "the file system cannot hold a sparse file of that size";
    const auto file = m_factory->createFile(path, true);
    EXPECT_NE(dynamic_cast<ulvoStdFile*>(file.get()), nullptr);

    const auto small = m_factory->createFile(writeSource("small.wav", "x"), true);
    EXPECT_NE(dynamic_cast<ulvoCachedFile*>(small.get()), nullptr);
}

TEST_F(CachedFileTest, AnUnreadableSourceIsNotCached)
{
    const auto file = m_factory->createFile(m_music.filePath("missing.mp3").toStdString(), true);
    EXPECT_NE(dynamic_cast<ulvoStdFile*>(file.get()), nullptr);
}

TEST_F(CachedFileTest, AFailedCopyEndsFailedAndTheSourceKeepsServing)
{
    const QByteArray content = randomBytes(20 * 1024, 5);
    const std::string source = writeSource("vanishing.mp3", content);
    const auto file = cached(source);
    const ulvo::refptr<StatusRecorder> recorder(new StatusRecorder);
    file->cachingThread()->addListener(recorder.get());

    // The thread's own handle can no longer open the source.
    ASSERT_TRUE(QFile::rename(QString::fromStdString(source), m_music.filePath("moved.mp3")));
    EXPECT_FALSE(file->open(kRead));
    ASSERT_TRUE(waitUntil([&] { return file->cacheStatus() == Status::FAILED; }));
    EXPECT_EQ(recorder->seen(), (std::vector<Status> { Status::CACHING, Status::IDLE, Status::FAILED }));
    file->cachingThread()->removeListener(recorder.get());
}

TEST_F(CachedFileTest, AnErrorWhileCachingEndsFailedAndDestructionIsQuick)
{
    const QByteArray content = randomBytes(20 * 1024, 6);
    auto file = cached(writeSource("error.mp3", content));

    // Something that is not our private folder where the copies go.
    const QString folder = tempFolder();
    ASSERT_TRUE(QDir(folder).removeRecursively());
    QFile blocker(folder);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    ASSERT_TRUE(file->open(kRead));
    ASSERT_TRUE(waitUntil([&] { return file->cacheStatus() == Status::FAILED; }));
    EXPECT_TRUE(readRest(*file) == content);

    const auto started = std::chrono::steady_clock::now();
    file.reset();
    // Seconds at most even on a loaded machine, never the caching thread's minute.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
    QFile::remove(folder);
}

TEST_F(CachedFileTest, DisabledCachingFails)
{
    const auto file = cached(writeSource("off.mp3", "abc"));
    file->disableCaching();
    ASSERT_TRUE(file->open(kRead));
    ASSERT_TRUE(waitUntil([&] { return file->cacheStatus() == Status::FAILED; }));
    EXPECT_TRUE(copies().isEmpty());
}

TEST_F(CachedFileTest, DestroyingDuringACopyLeavesNothingBehind)
{
    auto file = cached(writeSource("long.wav", randomBytes(16 << 20, 7)));
    ASSERT_TRUE(file->open(kRead));
    ASSERT_TRUE(waitUntil([&] { return file->cacheStatus() != Status::INITIAL && !copies().isEmpty(); }));

    const auto started = std::chrono::steady_clock::now();
    file.reset();
    // Seconds at most even on a loaded machine, never the caching thread's minute.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
    EXPECT_TRUE(copies().isEmpty());
}

TEST_F(CachedFileTest, ConcurrentReadersSeeTheSourceBytesAcrossTheSwitch)
{
    const QByteArray content = randomBytes(512 * 1024, 8);
    const auto file = cached(writeSource("party.mp3", content));
    std::atomic<int> mismatches { 0 };
    std::vector<std::thread> readers;
    for (int r = 0; r < 4; ++r) {
        readers.emplace_back([&, r] {
            const auto mine = file->clone();
            for (int round = 0; round < 3; ++round) {
                if (!mine->open(kRead)) {
                    ++mismatches;
                    return;
                }
                mine->seek(r * 1000);
                if (readRest(*mine) != content.mid(r * 1000))
                    ++mismatches;
                mine->close();
            }
        });
    }
    for (auto& reader : readers)
        reader.join();
    EXPECT_EQ(mismatches.load(), 0);
}

TEST(CachedFileFactory, DestructionRemovesTheFolderWithItsCopies)
{
    QTemporaryDir runtime;
    qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    const QString folder = runtime.filePath("HalvernTempFiles");
    {
        const ulvo::refptr<ulvoCachedFileFactory> factory(new ulvoCachedFileFactory);
        EXPECT_TRUE(QFileInfo(folder).isDir());
        const std::string copy = ulvoFileCachingUtils::getTempFilename("/music/a.mp3");
        EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(copy)));
        EXPECT_NE(ulvoFileCachingUtils::getTempFilename("/music/a.mp3"), copy);
    }
    EXPECT_FALSE(QFileInfo::exists(folder));
}

} // namespace

namespace
{

TEST(CachingFileFactory, CachesOnlyWhenAskedAndOnlyWhenSharedOwned)
{
    QTemporaryDir runtime;
    QTemporaryDir music;
    qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    const std::string path = music.filePath("deck.mp3").toStdString();
    QFile file(QString::fromStdString(path));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("abc");
    file.close();

    const auto factory = std::make_shared<ulvoFileFactory>(true);
    EXPECT_TRUE(factory->hasCaching());
    EXPECT_NE(dynamic_cast<ulvoCachedFile*>(factory->createFile(path, true).get()), nullptr);
    EXPECT_NE(dynamic_cast<ulvoStdFile*>(factory->createFile(path, false).get()), nullptr);

    ulvoFileFactory unowned(true);
    EXPECT_THROW(unowned.createFile(path, true), std::bad_weak_ptr);
    EXPECT_NE(dynamic_cast<ulvoStdFile*>(unowned.createFile(path, false).get()), nullptr);
}

} // namespace
