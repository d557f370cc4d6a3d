#include "ulvo/filelisting.h"
#include "ulvo/pathutils.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

// The walk, on trees made of raw bytes.

std::string bytesOf(const QString& text)
{
    return text.toStdString();
}

void makeFile(const std::string& path)
{
    const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(descriptor, 0) << path;
    ::close(descriptor);
}

void makeFolder(const std::string& path, mode_t mode = 0755)
{
    ASSERT_EQ(::mkdir(path.c_str(), mode), 0) << path;
    ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path; // whatever the umask
}

void makeLink(const std::string& target, const std::string& path)
{
    ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0) << path;
}

std::string realPath(const std::string& path)
{
    char* real = ::realpath(path.c_str(), nullptr);
    const std::string result = real ? real : "";
    std::free(real);
    return result;
}

// The paths below `root`, as bytes.
std::vector<std::string> relativeFiles(const CollectedFiles& collected, const std::string& root)
{
    std::vector<std::string> paths;
    for (const CollectedFile& file : collected.files)
        paths.push_back(bytesOf(file.path).substr(root.size() + 1));
    return paths;
}

struct Skip {
    std::string path;
    SkipReason reason;
    bool operator==(const Skip& other) const { return path == other.path && reason == other.reason; }
};

void PrintTo(const Skip& skip, std::ostream* out)
{
    *out << ulvoUtils::path::escapedForDisplay(skip.path) << ": " << describe(skip.reason);
}

std::vector<Skip> relativeSkips(const CollectedFiles& collected, const std::string& root)
{
    std::vector<Skip> skips;
    for (const SkippedEntry& entry : collected.skipped)
        skips.push_back({ entry.path.substr(root.size() + 1), entry.reason });
    return skips;
}

const SkippedEntry* skippedAt(const CollectedFiles& collected, const std::string& path)
{
    const auto found = std::find_if(collected.skipped.begin(), collected.skipped.end(),
        [&](const SkippedEntry& entry) { return entry.path == path; });
    return found == collected.skipped.end() ? nullptr : &*found;
}

const std::string kComposed = "Chlo\xc3\xa9 Remix.mp3";
const std::string kDecomposed = "Chloe\xcc\x81 Remix.mp3";
const std::string kDecomposedFolder = "Cafe\xcc\x81";
const std::string kLatin1 = "Ren\xe9.mp3";

// A music folder with everything a walk must not take silently: twin names
// in both Unicode forms, a name that is not UTF-8, a FIFO, hidden entries,
// links back, across and nowhere, and a link to a folder elsewhere.
class FileWalkTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_TRUE(m_outside.isValid());
        // Created out of order: the listing order must not matter.
        makeFolder(at("Album"));
        for (int track : { 7, 3, 12, 1, 10, 5, 2, 11, 9, 4, 8, 6 })
            makeFile(at("Album/" + std::to_string(track) + " a.mp3"));
        makeFolder(at(kDecomposedFolder));
        makeFile(at(kDecomposedFolder + "/x.mp3"));
        makeFile(at(kComposed));
        makeFile(at(kDecomposed));
        makeFile(at(kLatin1));
        ASSERT_EQ(::mkfifo(at("pipe.mp3").c_str(), 0644), 0);
        makeFile(at("notes.txt"));
        makeFile(at(".hidden.mp3"));
        makeFolder(at(".cache"));
        makeFile(at(".cache/y.mp3"));
        makeFolder(at("links"));
        makeLink("../Album", at("links/again"));
        makeLink("..", at("links/up"));
        makeLink("nowhere.mp3", at("links/dangling"));
        makeLink("../Album/1 a.mp3", at("links/same.mp3"));
        makeLink("self", at("links/self"));
        makeFolder(m_outsideRoot + "/real");
        makeFile(m_outsideRoot + "/real/x.mp3");
        makeLink(m_outsideRoot + "/real", at("shortcut"));
    }

    // Qt cannot name the file that is not UTF-8, so the folder's removal would leave it.
    void TearDown() override { static_cast<void>(::unlink(at(kLatin1).c_str())); }

    std::string at(const std::string& relative) const { return m_root + "/" + relative; }
    CollectedFiles walk(const std::vector<std::string>& paths, bool recursive = true) const
    {
        QStringList given;
        for (const std::string& path : paths)
            given.append(QString::fromStdString(path));
        return collectFiles(given, m_audio, recursive, kNeverCancel);
    }

    QTemporaryDir m_dir;
    QTemporaryDir m_outside;
    const std::string m_root = bytesOf(m_dir.path());
    const std::string m_outsideRoot = bytesOf(m_outside.path());
    const QRegExp m_audio = regularExpressionFromFileExtensions({ ".mp3" });
};

std::vector<std::string> album(const std::string& folder)
{
    std::vector<std::string> tracks;
    for (int track = 1; track <= 12; ++track)
        tracks.push_back(folder + "/" + std::to_string(track) + " a.mp3");
    return tracks;
}

TEST_F(FileWalkTest, TakesFilesInNaturalOrderAndNamesEverythingPassedOver)
{
    const CollectedFiles collected = walk({ m_root });

    std::vector<std::string> files = album("Album");
    for (const std::string& file :
        { kDecomposedFolder + "/x.mp3", kDecomposed, kComposed, std::string("shortcut/x.mp3") })
        files.push_back(file);
    EXPECT_EQ(relativeFiles(collected, m_root), files);

    const std::vector<Skip> skips = {
        { "links/again", SkipReason::ReachedTwice },
        { "links/dangling", SkipReason::BrokenLink },
        { "links/same.mp3", SkipReason::ReachedTwice },
        { "links/self", SkipReason::LinkLoop },
        { "links/up", SkipReason::LinkLoop },
        { "notes.txt", SkipReason::UnsupportedType },
        { "pipe.mp3", SkipReason::NotARegularFile },
        { kLatin1, SkipReason::NotUtf8 },
    };
    EXPECT_EQ(relativeSkips(collected, m_root), skips);
    EXPECT_EQ(collected.hidden, 2u);
}

TEST_F(FileWalkTest, NamesAreKeptByteForByte)
{
    const CollectedFiles collected = walk({ m_root });
    for (const CollectedFile& file : collected.files)
        EXPECT_TRUE(QFile::exists(file.path)) << file.path.toStdString();

    const SkippedEntry* latin1 = skippedAt(collected, at(kLatin1));
    ASSERT_NE(latin1, nullptr);
    EXPECT_EQ(ulvoUtils::path::escapedForDisplay(latin1->path), m_root + "/Ren\\xe9.mp3");
}

TEST_F(FileWalkTest, NamesWithControlCharactersAreTaken)
{
    const std::string folder = m_outsideRoot + "/names";
    makeFolder(folder);
    for (const char* name : { "a\nb.mp3", "c\td.mp3", "e\n.txt", "f.mp3\n" })
        makeFile(folder + "/" + name);
    const CollectedFiles collected = walk({ folder });
    EXPECT_EQ(relativeFiles(collected, folder), (std::vector<std::string> { "a\nb.mp3", "c\td.mp3" }));
    const std::vector<Skip> skips = {
        { "e\n.txt", SkipReason::UnsupportedType },
        { "f.mp3\n", SkipReason::UnsupportedType },
    };
    EXPECT_EQ(relativeSkips(collected, folder), skips);
}

TEST_F(FileWalkTest, DetailsNameWhatWasMet)
{
    const CollectedFiles collected = walk({ m_root });
    const std::pair<std::string, QString> details[] = {
        { "links/again", "same folder as " + QString::fromStdString(at("Album")) },
        { "links/dangling", "points to nowhere.mp3" },
        { "links/same.mp3", "same file as " + QString::fromStdString(at("Album/1 a.mp3")) },
        { "links/up", "leads back to " + QString::fromStdString(m_root) },
        { "pipe.mp3", "FIFO" },
    };
    for (const auto& [path, detail] : details) {
        const SkippedEntry* entry = skippedAt(collected, at(path));
        ASSERT_NE(entry, nullptr) << path;
        EXPECT_EQ(entry->detail, detail) << path;
    }
}

TEST_F(FileWalkTest, CanonicalPathsResolveLinks)
{
    const CollectedFiles collected = walk({ m_root, at("links/same.mp3") });
    const std::string realRoot = realPath(m_root);
    ASSERT_FALSE(collected.files.empty());
    EXPECT_EQ(bytesOf(collected.files.front().canonicalPath), realRoot + "/Album/1 a.mp3");
    EXPECT_EQ(bytesOf(collected.files.back().path), at("shortcut/x.mp3"));
    EXPECT_EQ(bytesOf(collected.files.back().canonicalPath), realPath(m_outsideRoot) + "/real/x.mp3");

    // A given link to a file resolves too.
    const CollectedFiles single = walk({ at("links/same.mp3") });
    ASSERT_EQ(single.files.size(), 1u);
    EXPECT_EQ(bytesOf(single.files.front().path), at("links/same.mp3"));
    EXPECT_EQ(bytesOf(single.files.front().canonicalPath), realRoot + "/Album/1 a.mp3");
}

TEST_F(FileWalkTest, WithoutRecursionOnlyTheFolderOwnFiles)
{
    const CollectedFiles collected = walk({ m_root }, false);
    EXPECT_EQ(relativeFiles(collected, m_root), (std::vector<std::string> { kDecomposed, kComposed }));
    const std::vector<Skip> skips = {
        { "notes.txt", SkipReason::UnsupportedType },
        { "pipe.mp3", SkipReason::NotARegularFile },
        { kLatin1, SkipReason::NotUtf8 },
    };
    EXPECT_EQ(relativeSkips(collected, m_root), skips);
    EXPECT_EQ(collected.hidden, 2u);
}

TEST_F(FileWalkTest, OneFileOnDiskIsOneTrackAcrossGivenPaths)
{
    const CollectedFiles collected
        = walk({ at("Album/3 a.mp3"), at("Album"), at("links/again"), at("Album"), at("missing.mp3") });
    std::vector<std::string> files = album("Album");
    files.erase(files.begin() + 2);
    files.insert(files.begin(), "Album/3 a.mp3");
    EXPECT_EQ(relativeFiles(collected, m_root), files);
    const std::vector<Skip> skips = {
        { "Album/3 a.mp3", SkipReason::ReachedTwice },
        { "links/again", SkipReason::ReachedTwice },
        { "Album", SkipReason::ReachedTwice },
        { "missing.mp3", SkipReason::Inaccessible },
    };
    EXPECT_EQ(relativeSkips(collected, m_root), skips);
}

TEST_F(FileWalkTest, CancellationKeepsWhatWasCollected)
{
    int calls = 0;
    // Once for the given folder, then before each entry.
    const CancelCallback beforeThirdTrack = [&] { return ++calls > 3; };
    const CollectedFiles collected
        = collectFiles({ QString::fromStdString(at("Album")) }, m_audio, true, beforeThirdTrack);
    EXPECT_EQ(relativeFiles(collected, m_root), (std::vector<std::string> { "Album/1 a.mp3", "Album/2 a.mp3" }));
}

TEST_F(FileWalkTest, LimitsLeaveFolderLinksAndStopAfterEnoughFiles)
{
    WalkLimits noLinks;
    noLinks.followFolderLinks = false;
    const CollectedFiles collected
        = collectFiles({ QString::fromStdString(m_root) }, m_audio, true, kNeverCancel, noLinks);
    for (const char* link : { "links/again", "links/up", "shortcut" }) {
        const SkippedEntry* skipped = skippedAt(collected, at(link));
        ASSERT_TRUE(skipped) << link;
        EXPECT_EQ(skipped->reason, SkipReason::FolderLink) << link;
    }
    const std::vector<std::string> files = relativeFiles(collected, m_root);
    EXPECT_EQ(std::count(files.begin(), files.end(), "shortcut/x.mp3"), 0);
    EXPECT_EQ(std::count(files.begin(), files.end(), "Album/1 a.mp3"), 1);

    WalkLimits three;
    three.maxFiles = 3;
    const CollectedFiles first = collectFiles({ QString::fromStdString(m_root) }, m_audio, true, kNeverCancel, three);
    const std::vector<std::string> tracks = album("Album");
    EXPECT_EQ(relativeFiles(first, m_root), std::vector<std::string>(tracks.begin(), tracks.begin() + 3));
    ASSERT_FALSE(first.skipped.empty());
    EXPECT_EQ(first.skipped.back().reason, SkipReason::TooManyFiles);
}

TEST(FileWalk, FoldersNestedTooDeepAreNotEntered)
{
    QTemporaryDir dir;
    std::string folder = bytesOf(dir.path());
    for (int depth = 1; depth <= kMaxFolderDepth + 1; ++depth) {
        folder += "/d";
        makeFolder(folder);
        makeFile(folder + "/f.mp3");
    }
    const CollectedFiles collected
        = collectFiles({ dir.path() }, regularExpressionFromFileExtensions({ ".mp3" }), true, kNeverCancel);
    EXPECT_EQ(collected.files.size(), static_cast<std::size_t>(kMaxFolderDepth));
    ASSERT_EQ(collected.skipped.size(), 1u);
    EXPECT_EQ(collected.skipped.front().reason, SkipReason::TooDeep);
    EXPECT_EQ(collected.skipped.front().path, folder);
}

TEST(FileWalk, ReasonsAreDescribed)
{
    const std::pair<SkipReason, const char*> descriptions[] = {
        { SkipReason::UnreadableFolder, "unreadable folder" },
        { SkipReason::NotARegularFile, "not a regular file (FIFO, socket or device)" },
        { SkipReason::LinkLoop, "link loop" },
        { SkipReason::BrokenLink, "broken link" },
        { SkipReason::NotUtf8, "name is not UTF-8" },
        { SkipReason::UnsupportedType, "unsupported file type" },
        { SkipReason::ReachedTwice, "reached twice" },
        { SkipReason::TooDeep, "folders nested too deep" },
        { SkipReason::Inaccessible, "cannot be examined" },
        { SkipReason::FolderLink, "link to a folder (not followed)" },
        { SkipReason::TooManyFiles, "too many files" },
    };
    for (const auto& [reason, text] : descriptions)
        EXPECT_STREQ(describe(reason), text);
}

// Permissions bite only for a user other than root: as root the check runs
// in this test program started again as "nobody".
const char* const kUnreadableRootVariable = "ULVO_TEST_UNREADABLE_ROOT";
constexpr uid_t kNobody = 65534;

// A folder nobody may open, one that may be listed but not searched, and an
// ordinary one.
void makeUnreadableTree(const std::string& root)
{
    ASSERT_EQ(::chmod(root.c_str(), 0755), 0);
    makeFolder(root + "/open");
    makeFile(root + "/open/a.mp3");
    makeFolder(root + "/locked");
    makeFile(root + "/locked/b.mp3");
    ASSERT_EQ(::chmod((root + "/locked").c_str(), 0), 0);
    makeFolder(root + "/listable");
    makeFile(root + "/listable/c.mp3");
    ASSERT_EQ(::chmod((root + "/listable").c_str(), 0444), 0);
}

// Lets the temporary folder be removed again.
void restorePermissions(const std::string& root)
{
    for (const char* folder : { "/locked", "/listable" })
        EXPECT_EQ(::chmod((root + folder).c_str(), 0755), 0);
}

void expectUnreadableNamed(const std::string& root)
{
    const CollectedFiles collected = collectFiles(
        { QString::fromStdString(root) }, regularExpressionFromFileExtensions({ ".mp3" }), true, kNeverCancel);
    EXPECT_EQ(relativeFiles(collected, root), std::vector<std::string> { "open/a.mp3" });
    const std::vector<Skip> skips = {
        { "listable/c.mp3", SkipReason::Inaccessible },
        { "locked", SkipReason::UnreadableFolder },
    };
    EXPECT_EQ(relativeSkips(collected, root), skips);
    for (const SkippedEntry& entry : collected.skipped)
        EXPECT_EQ(entry.detail, "Permission denied") << entry.path;
}

TEST(FileWalkPermissions, UnreadableFoldersAreNamed)
{
    QTemporaryDir dir;
    const std::string root = bytesOf(dir.path());
    makeUnreadableTree(root);
    if (::geteuid() != 0) {
        expectUnreadableNamed(root);
    } else {
        const QString setpriv = QStandardPaths::findExecutable("setpriv");
        if (setpriv.isEmpty()) {
            restorePermissions(root);
            GTEST_SKIP() << "setpriv is missing: root cannot check permissions as another user";
        }
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(kUnreadableRootVariable, dir.path());
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(setpriv,
            { QStringLiteral("--reuid=%1").arg(kNobody), QStringLiteral("--regid=%1").arg(kNobody), "--clear-groups",
                QCoreApplication::applicationFilePath(), "--gtest_filter=FileWalkPermissions.AsAnotherUser" });
        ASSERT_TRUE(child.waitForFinished(60000));
        const QString output = QString::fromLocal8Bit(child.readAll());
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output.toStdString();
        EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
        EXPECT_TRUE(output.contains("[  PASSED  ] 1 test.")) << output.toStdString();
        EXPECT_FALSE(output.contains("[  SKIPPED ]")) << output.toStdString();
    }
    restorePermissions(root);
}

// Run by UnreadableFoldersAreNamed as another user.
TEST(FileWalkPermissions, AsAnotherUser)
{
    const QByteArray root = qgetenv(kUnreadableRootVariable);
    if (root.isEmpty())
        GTEST_SKIP() << "runs only when started by FileWalkPermissions.UnreadableFoldersAreNamed";
    expectUnreadableNamed(root.toStdString());
}

} // namespace
