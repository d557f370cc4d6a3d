#include "ulvo/filelisting.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <algorithm>

namespace
{

using namespace ulvoUtils::file;

const CancelCallback kNeverCancel = [] { return false; };

QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

// A small music folder: audio files at two levels, other files, a hidden
// file and a hidden folder.
class FileListingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        for (const char* path : { "a.mp3", "B.WAV", "notes.txt", "song.mp3.txt", ".hidden.mp3", "sub/c.mp3",
                 "sub/deeper/d.wav", "sub/e.flac", ".secret/f.mp3" })
            touch(path);
    }

    void touch(const QString& relative)
    {
        const QString full = m_dir.filePath(relative);
        QDir().mkpath(QFileInfo(full).absolutePath());
        QFile file(full);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << full.toStdString();
    }
    QString path(const QString& relative) const { return m_dir.filePath(relative); }

    QTemporaryDir m_dir;
    const QRegExp m_audio = regularExpressionFromFileExtensions({ ".mp3", ".wav" });
};

TEST(FileListingPatterns, ExtensionPattern)
{
    const QRegExp pattern = regularExpressionFromFileExtensions({ ".mp3", ".wav" });
    const std::pair<const char*, bool> names[]
        = { { "song.mp3", true }, { "SONG.WAV", true }, { "song.mp3.txt", false }, { "", true }, { "mp3", false },
              { "a.Mp3", true }, { "songmp3", false }, { "/x/y.wav", true } };
    for (const auto& [name, matches] : names)
        EXPECT_EQ(QRegExp(pattern).exactMatch(name), matches) << name;

    const QRegExp any = regularExpressionFromFileExtensions({});
    EXPECT_TRUE(QRegExp(any).exactMatch("whatever.xyz"));
    EXPECT_TRUE(QRegExp(any).exactMatch(""));

    EXPECT_EQ(extensionListToWildcardList({ ".mp3", ".wav" }), (QStringList { "*.mp3", "*.wav" }));
}

TEST(FileListingPatterns, DeviceMembership)
{
    EXPECT_TRUE(isFileFromDevice("/Volumes/USB/a.mp3", "/Volumes/USB"));
    EXPECT_FALSE(isFileFromDevice("/Volumes/USB/a.mp3", "/Volumes/USB2"));
    EXPECT_FALSE(isFileFromDevice("/Volumes/USB2/a.mp3", "/Volumes/USB"));
    EXPECT_TRUE(isFileFromDevice("/media/dj/USB/a.mp3", "/media/dj/USB/"));
    EXPECT_FALSE(isFileFromDevice("/media/dj/USB/a.mp3", ""));

    QTemporaryDir dir;
    const QString local = dir.filePath("local.mp3");
    QFile(local).open(QIODevice::WriteOnly);
    EXPECT_TRUE(isFileFromDevice(local, "/"));
    EXPECT_FALSE(isFileFromDevice(dir.filePath("missing.mp3"), "/"));
    EXPECT_FALSE(isFileFromDevice("/media/nobody-here/x.mp3", "/"));
}

TEST(FileListingPatterns, NameConversionByFileSystem)
{
    EXPECT_TRUE(detail::needsNameConversion("exfat"));
    EXPECT_TRUE(detail::needsNameConversion("vfat"));
    EXPECT_TRUE(detail::needsNameConversion("msdos"));
    EXPECT_FALSE(detail::needsNameConversion("ext4"));
    EXPECT_FALSE(detail::needsNameConversion("tmpfs"));
    EXPECT_FALSE(detail::needsNameConversion("exfat2"));
    EXPECT_FALSE(detail::needsNameConversion(""));

    // Names on an ordinary file system stay as they are.
    QTemporaryDir dir;
    EXPECT_EQ(detail::convertUnicode(QDir(dir.path()), { "a:b.mp3" }), QStringList { "a:b.mp3" });
}

TEST_F(FileListingTest, RecursiveListingSkipsHiddenAndMatchesNamesExactly)
{
    const QStringList files = filesFromDirectory(QDir(m_dir.path()), m_audio, true, kNeverCancel);
    EXPECT_EQ(sorted(files), sorted({ path("a.mp3"), path("B.WAV"), path("sub/c.mp3"), path("sub/deeper/d.wav") }));

    const QStringList flat = filesFromDirectory(QDir(m_dir.path()), m_audio, false, kNeverCancel);
    EXPECT_EQ(sorted(flat), sorted({ path("a.mp3"), path("B.WAV") }));
}

TEST_F(FileListingTest, SymlinkLoopsAreNotFollowed)
{
    ASSERT_TRUE(QFile::link(m_dir.path(), path("sub/back-to-top")));
    ASSERT_TRUE(QFile::link(path("sub"), path("sub/deeper/back-to-sub")));
    const QStringList files = filesFromDirectory(QDir(m_dir.path()), m_audio, true, kNeverCancel);
    EXPECT_EQ(sorted(files), sorted({ path("a.mp3"), path("B.WAV"), path("sub/c.mp3"), path("sub/deeper/d.wav") }));

    // A link to a folder outside the listed tree is followed.
    QTemporaryDir outside;
    QFile(outside.filePath("x.mp3")).open(QIODevice::WriteOnly);
    ASSERT_TRUE(QFile::link(outside.path(), path("linked")));
    EXPECT_TRUE(filesFromDirectory(QDir(m_dir.path()), m_audio, true, kNeverCancel).contains(path("linked/x.mp3")));
}

TEST_F(FileListingTest, Cancellation)
{
    const CancelCallback cancelAtOnce = [] { return true; };
    EXPECT_TRUE(filesFromDirectory(QDir(m_dir.path()), m_audio, true, cancelAtOnce).isEmpty());
    EXPECT_TRUE(filesFromUrls({ QUrl::fromLocalFile(m_dir.path()) }, m_audio, true, cancelAtOnce).isEmpty());
    EXPECT_TRUE(filesFromPaths({ "a.mp3" }, m_audio, cancelAtOnce).isEmpty());

    int calls = 0;
    const CancelCallback afterThree = [&] { return ++calls > 3; };
    const QStringList some = filesFromDirectory(QDir(m_dir.path()), QRegExp(".*"), true, afterThree);
    EXPECT_LE(some.size(), 3);
}

TEST_F(FileListingTest, Urls)
{
    const QList<QUrl> urls = { QUrl::fromLocalFile(path("sub")), QUrl::fromLocalFile(path("a.mp3")),
        QUrl::fromLocalFile(path("notes.txt")), QUrl() };
    EXPECT_EQ(sorted(filesFromUrls(urls, m_audio, true, kNeverCancel)),
        sorted({ path("sub/c.mp3"), path("sub/deeper/d.wav"), path("a.mp3") }));
    // Without recursion a folder's own path is tested against the pattern.
    EXPECT_EQ(filesFromUrls(urls, m_audio, false, kNeverCancel), QStringList { path("a.mp3") });
    EXPECT_EQ(filesFromUrls(urls, QRegExp(".*/sub"), false, kNeverCancel), QStringList { path("sub") });

    EXPECT_EQ(filesFromPaths({ "x.mp3", "y.txt", "z.WAV" }, m_audio, kNeverCancel), (QStringList { "x.mp3", "z.WAV" }));

    EXPECT_EQ(asQString(QUrl::fromLocalFile("/a b/c.mp3")), "/a b/c.mp3");
    EXPECT_EQ(asQString(QUrl("net://host/share/x%20y.mp3")), "net://host/share/x y.mp3");
    EXPECT_EQ(asQString(QUrl("relative/x%20y.mp3")), "relative/x y.mp3");
}

TEST_F(FileListingTest, ExtensionTests)
{
    const QStringList extensions = { "*.mp3", ".wav" };
    EXPECT_TRUE(containsFileExtension(QUrl::fromLocalFile(path("a.mp3")), extensions));
    EXPECT_TRUE(containsFileExtension(QUrl::fromLocalFile(path("B.WAV")), extensions));
    EXPECT_FALSE(containsFileExtension(QUrl::fromLocalFile(path("notes.txt")), extensions));
    EXPECT_TRUE(containsFileExtension(QUrl::fromLocalFile(path("sub")), {}));
    EXPECT_FALSE(containsFileExtensions({}, extensions));
    EXPECT_TRUE(containsFileExtensions(
        { QUrl::fromLocalFile(path("notes.txt")), QUrl::fromLocalFile(path("sub/c.mp3")) }, extensions));

    EXPECT_TRUE(isDirectory(QUrl::fromLocalFile(path("sub"))));
    EXPECT_FALSE(isDirectory(QUrl::fromLocalFile(path("a.mp3"))));
}

TEST_F(FileListingTest, FolderContentAtOnceAndInPortions)
{
    const QStringList all = directoryContent(QDir(m_dir.path()), QDir::Files);
    EXPECT_EQ(sorted(all), sorted({ "a.mp3", "B.WAV", "notes.txt", "song.mp3.txt" }));

    const auto handle = directoryContentHandle(QDir(m_dir.path()), QDir::Files);
    QStringList collected;
    while (handle->hasNext()) {
        const QStringList portion = handle->getNext(3);
        ASSERT_FALSE(portion.isEmpty());
        EXPECT_LE(portion.size(), 3);
        collected += portion;
    }
    EXPECT_EQ(sorted(collected), sorted(all));
    EXPECT_TRUE(handle->getNext(3).isEmpty());
}

} // namespace
