#include "testsupport/logcapture.h"
#include "testsupport/tempfolder.h"

#include "state/files/regularfile.h"
#include "state/statelogging.h"

#include <gtest/gtest.h>

#include <QDir>

#include <sys/stat.h>
#include <unistd.h>

using testsupport::LogCapture;
using testsupport::TempFolder;

namespace
{

QByteArray encoded(const QString& path)
{
    return QFile::encodeName(path);
}

QString makeFifo(const TempFolder& folder, const char* name)
{
    const QString path = folder.file(name);
    EXPECT_EQ(::mkfifo(encoded(path).constData(), 0600), 0);
    return path;
}

QString makeLink(const TempFolder& folder, const QString& target, const char* name)
{
    const QString path = folder.file(name);
    EXPECT_EQ(::symlink(encoded(target).constData(), encoded(path).constData()), 0);
    return path;
}

QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

bool isFifo(const QString& path)
{
    struct stat info {
    };
    return ::lstat(encoded(path).constData(), &info) == 0 && S_ISFIFO(info.st_mode);
}

RegularFile::ReadResult read(const QString& path, qint64 maxBytes, QByteArray& out)
{
    return RegularFile::read(path, maxBytes, out, log_ulvo_statemap, "State file");
}

bool save(const QString& path, const QByteArray& bytes)
{
    return RegularFile::save(path, bytes, log_ulvo_statemap, "State file");
}

} // namespace

TEST(RegularFile, ReadsRegularFilesUpToTheBound)
{
    TempFolder folder;
    const QString file = folder.write("state.json", "0123456789");
    QByteArray bytes;
    EXPECT_EQ(read(file, 10, bytes), RegularFile::ReadResult::Read);
    EXPECT_EQ(bytes, "0123456789");
    // A link to a regular file reads the file.
    EXPECT_EQ(read(makeLink(folder, file, "link.json"), 10, bytes), RegularFile::ReadResult::Read);
    EXPECT_EQ(bytes, "0123456789");

    LogCapture log;
    EXPECT_EQ(read(file, 9, bytes), RegularFile::ReadResult::TooLarge);
    EXPECT_TRUE(bytes.isEmpty());
    EXPECT_EQ(log.count("too large"), 1);
    EXPECT_TRUE(log.contains(file));
}

// Files larger than one read, bounds at and just below their size, and a
// file whose reported size (0, as the kernel's own files report) says nothing
// of what it holds.
TEST(RegularFile, ReadsWhatTheFileHoldsWhateverItsReportedSize)
{
    TempFolder folder;
    QByteArray large(200 * 1024 + 7, Qt::Uninitialized);
    for (int i = 0; i < large.size(); ++i)
        large[i] = static_cast<char>('a' + i % 26);
    const QString file = folder.write("large.json", large);
    QByteArray bytes;
    EXPECT_EQ(read(file, large.size(), bytes), RegularFile::ReadResult::Read);
    EXPECT_EQ(bytes, large);
    {
        LogCapture log;
        EXPECT_EQ(read(file, large.size() - 1, bytes), RegularFile::ReadResult::TooLarge);
        EXPECT_TRUE(bytes.isEmpty());
    }

    const QString kernelFile = QStringLiteral("/proc/self/status");
    struct stat info {
    };
    ASSERT_EQ(::stat(encoded(kernelFile).constData(), &info), 0);
    ASSERT_EQ(info.st_size, 0);
    EXPECT_EQ(read(kernelFile, 1 << 20, bytes), RegularFile::ReadResult::Read);
    EXPECT_TRUE(bytes.startsWith("Name:")) << bytes.left(40).constData();
    LogCapture log;
    EXPECT_EQ(read(kernelFile, 8, bytes), RegularFile::ReadResult::TooLarge);
    EXPECT_TRUE(bytes.isEmpty());
    EXPECT_EQ(log.count("more than 8 bytes"), 1);
}

TEST(RegularFile, MissingFilesAreNotLogged)
{
    TempFolder folder;
    LogCapture log;
    QByteArray bytes;
    EXPECT_EQ(read(folder.file("missing.json"), 100, bytes), RegularFile::ReadResult::Missing);
    EXPECT_EQ(read(folder.file("missing/deeper.json"), 100, bytes), RegularFile::ReadResult::Missing);
    EXPECT_TRUE(log.entries().empty());
}

TEST(RegularFile, OnlyRegularFilesAreRead)
{
    TempFolder folder;
    // A FIFO without a writer would block a plain open for ever.
    const QString fifo = makeFifo(folder, "fifo.json");
    const struct {
        QString path;
        const char* kind;
    } cases[] = {
        { fifo, "a FIFO" },
        { makeLink(folder, fifo, "link-to-fifo.json"), "a FIFO" },
        { folder.path(), "a folder" },
        { QStringLiteral("/dev/null"), "a device" },
    };
    for (const auto& c : cases) {
        LogCapture log;
        QByteArray bytes = "old";
        EXPECT_EQ(read(c.path, 1 << 20, bytes), RegularFile::ReadResult::NotRegular) << qPrintable(c.path);
        EXPECT_TRUE(bytes.isEmpty());
        ASSERT_EQ(log.entries().size(), 1u) << qPrintable(c.path);
        EXPECT_TRUE(log.contains(c.kind)) << qPrintable(log.captured().join('\n'));
        EXPECT_TRUE(log.contains(c.path));
    }
}

TEST(RegularFile, QtResourcesAreReadThroughQt)
{
    // The state library has no resources of its own; a missing one reads as missing.
    QByteArray bytes;
    EXPECT_EQ(read(QStringLiteral(":/no/such/resource.txt"), 100, bytes), RegularFile::ReadResult::Missing);
}

TEST(RegularFile, SaveReplacesARegularFileAndKeepsItsPermissions)
{
    TempFolder folder;
    const QString file = folder.write("state.json", "old contents");
    ASSERT_EQ(::chmod(encoded(file).constData(), 0640), 0);
    ASSERT_TRUE(save(file, "new"));
    EXPECT_EQ(contents(file), "new");
    struct stat info {
    };
    ASSERT_EQ(::stat(encoded(file).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);

    const QString fresh = folder.file("fresh.json");
    ASSERT_TRUE(save(fresh, "created"));
    EXPECT_EQ(contents(fresh), "created");
    // Nothing but the two files is left in the folder.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), (QStringList { "fresh.json", "state.json" }));
}

TEST(RegularFile, SaveFollowsALinkToARegularFile)
{
    TempFolder folder;
    QDir().mkpath(folder.file("real"));
    const QString target = folder.write("real/settings.json", "old");
    const QString link = makeLink(folder, target, "settings.json");
    ASSERT_TRUE(save(link, "edited"));
    EXPECT_EQ(contents(target), "edited");
    EXPECT_TRUE(QFileInfo(link).isSymLink()); // the link stays a link
    EXPECT_EQ(QDir(folder.file("real")).entryList(QDir::Files | QDir::Hidden), QStringList { "settings.json" });
}

TEST(RegularFile, SaveRefusesWhatIsNotARegularFile)
{
    TempFolder folder;
    const QString fifo = makeFifo(folder, "fifo");
    QDir().mkpath(folder.file("folder"));
    const QString cases[] = {
        fifo,
        makeLink(folder, fifo, "link-to-fifo.json"),
        folder.file("folder"),
        makeLink(folder, folder.file("folder"), "link-to-folder.json"),
        makeLink(folder, folder.file("nowhere.json"), "dangling.json"),
    };
    for (const QString& path : cases) {
        LogCapture log;
        EXPECT_FALSE(save(path, "must not be written")) << qPrintable(path);
        ASSERT_EQ(log.entries().size(), 1u) << qPrintable(path);
        EXPECT_TRUE(log.contains("nothing is saved")) << qPrintable(log.captured().join('\n'));
        EXPECT_TRUE(log.contains(path));
    }
    EXPECT_TRUE(isFifo(fifo));
    EXPECT_TRUE(QFileInfo(folder.file("folder")).isDir());
    EXPECT_FALSE(QFileInfo::exists(folder.file("nowhere.json")));
    EXPECT_TRUE(
        QDir(folder.file("folder")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
    // No temporary file was left behind.
    for (const QString& name : QDir(folder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden))
        EXPECT_FALSE(name.startsWith('.')) << qPrintable(name);
}

TEST(RegularFile, SaveIntoAMissingFolderFails)
{
    TempFolder folder;
    LogCapture log;
    EXPECT_FALSE(save(folder.file("no/such/folder/state.json"), "x"));
    EXPECT_EQ(log.count("cannot be written"), 1);
}
