#include "ulvo/pathutils.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <string>

namespace
{

using namespace ulvoUtils::path;

QString u(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

struct NameCase {
    const char* plain;
    const char* mapped;
};

TEST(PathUtils, NameMapping)
{
    const NameCase cases[] = {
        { "a:b",
            "a\xEF\x80\xA2"
            "b" },
        { "name.", "name\xEF\x80\xA9" },
        { "name ", "name\xEF\x80\xA8" },
        { "a b", "a b" },
        { "", "" },
        { "q?\"*<>|\\", "q\xEF\x80\xA5\xEF\x80\xA0\xEF\x80\xA1\xEF\x80\xA3\xEF\x80\xA4\xEF\x80\xA7\xEF\x80\xA6" },
        { "\x01x\x1F", "\xEF\x80\x81x\xEF\x80\x9F" },
        { "end?.", "end\xEF\x80\xA5\xEF\x80\xA9" },
    };
    for (const NameCase& c : cases) {
        EXPECT_EQ(transformMacSpecificCharactersToUnicodeInName(c.plain), std::string(c.mapped)) << c.plain;
        EXPECT_EQ(transformMacSpecificCharactersFromUnicode(std::string(c.mapped)), std::string(c.plain)) << c.plain;
    }
}

TEST(PathUtils, PathMappingKeepsSeparatorsAndSpecialElements)
{
    EXPECT_EQ(
        transformMacSpecificCharactersToUnicode(u("/Volumes/USB/My:Music/")), u("/Volumes/USB/My\xEF\x80\xA2Music/"));
    EXPECT_EQ(transformMacSpecificCharactersToUnicode(u("C:/x")), u("C:/x"));
    EXPECT_EQ(transformMacSpecificCharactersToUnicode(u("C:/a:")), u("C:/a\xEF\x80\xA2"));
    EXPECT_EQ(transformMacSpecificCharactersToUnicode(u("./../a.")), u("./../a\xEF\x80\xA9"));
    EXPECT_EQ(transformMacSpecificCharactersToUnicode(u("a//b ")), u("a//b\xEF\x80\xA8"));
    EXPECT_EQ(transformMacSpecificCharactersToUnicode(QString()), QString());

    for (const char* path : { "/Volumes/USB/My:Music/", "/a/b?c/d|e.mp3", "/x/trailing. /dots./" }) {
        const QString mapped = transformMacSpecificCharactersToUnicode(u(path));
        EXPECT_EQ(transformMacSpecificCharactersFromUnicode(mapped), u(path)) << path;
    }
    // Unmapped private-use characters stay as they are.
    EXPECT_EQ(transformMacSpecificCharactersFromUnicode(std::string("a\xEF\x80\xB0")), "a\xEF\x80\xB0");

    // A text gives what its UTF-8 bytes give. Where that is the text itself
    // the text may be its own answer; every other row must take the bytes'
    // way, which `keepsText` false shows.
    struct TextCase {
        const char* name;
        QString text;
        bool keepsText;
    };
    const TextCase texts[] = {
        { "plain", u("/Music/plain name.wav"), true },
        { "non-ASCII", u("/M\xC3\xBCsik/\xE2\x99\xAB.flac"), true },
        { "mapped",
            u("/x/a\xEF\x80\xA2"
              "b\xEF\x80\xB0.mp3"),
            false },
        { "lone surrogate", QString(QChar(0xD800)) + u("x"), false },
        { "leading byte-order mark", QString(QChar(0xFEFF)) + u("/Music/a.wav"), false },
        { "inner byte-order mark", u("/Music/") + QChar(0xFEFF) + u("a.wav"), true },
        { "last of the mapped range, unmapped", u("\xEF\x80\xBF"), true },
        { "past the mapped range", u("\xEF\x81\x80"), true },
        { "empty", QString(), true },
    };
    for (const TextCase& c : texts) {
        const QString viaBytes
            = QString::fromStdString(transformMacSpecificCharactersFromUnicode(c.text.toStdString()));
        EXPECT_EQ(transformMacSpecificCharactersFromUnicode(c.text), viaBytes) << c.name;
        EXPECT_EQ(viaBytes == c.text, c.keepsText) << c.name;
    }
}

TEST(PathUtils, Elements)
{
    EXPECT_EQ(lastPathElement("/a/b/"), "b");
    EXPECT_EQ(lastPathElement("b"), "b");
    EXPECT_EQ(lastPathElement("/a/b"), "b");

    QString path = "/a/b/c";
    EXPECT_EQ(popFrontElement(path), "a");
    EXPECT_EQ(path, "/b/c");
    EXPECT_EQ(popFrontElement(path), "b");
    EXPECT_EQ(path, "/c");
    EXPECT_EQ(popFrontElement(path), "c");
    EXPECT_TRUE(path.isEmpty());

    path = "c";
    EXPECT_EQ(popFrontElement(path), "c");
    EXPECT_TRUE(path.isEmpty());
}

TEST(PathUtils, Roots)
{
    const std::pair<const char*, const char*> cases[] = {
        { "/Users/me/Music", "/" },
        { "/Volumes/Drive", "/Volumes/Drive" },
        { "/Volumes/Drive/Music", "/Volumes/Drive" },
        { "/net:/host/share/dir", "/net:/host/share" },
        { "net:/host/share/dir", "net:/host/share" },
        { "net:/host/share", "net:/host/share" },
        { "/media/dj/USB/Music/a.mp3", "/media/dj/USB" },
        { "/run/media/dj/USB/Music", "/run/media/dj/USB" },
        { "/mnt/usb/a.mp3", "/mnt/usb" },
        { "/home/dj/Music", "/" },
    };
    for (const auto& [path, root] : cases)
        EXPECT_EQ(getRootFromPath(path), root) << path;
}

TEST(PathUtils, AdditionalDeviceRootsHoldDrives)
{
    setAdditionalDeviceRoots({ "/tmp/roots/", "relative", "/" });
    EXPECT_EQ(getAdditionalDeviceRoots(), QStringList { "/tmp/roots" });
    EXPECT_EQ(getDeviceRoots().first(), "/tmp/roots");
    EXPECT_EQ(getDeviceRoots().last(), "/mnt");
    EXPECT_EQ(getRootFromPath("/tmp/roots/USB/Music/a.mp3"), "/tmp/roots/USB");
    EXPECT_EQ(getRootFromPath("/tmp/roots/USB"), "/tmp/roots/USB");
    EXPECT_EQ(getRootFromPath("/tmp/roots"), "/");
    EXPECT_EQ(getRootFromPath("/tmp/rootsX/a"), "/");
    setAdditionalDeviceRoots({});
    EXPECT_EQ(getRootFromPath("/tmp/roots/USB"), "/");
}

// A drive in a folder of device roots that is itself reached through a
// link, with links inside it: what a write in place would land on decides.
TEST(PathUtils, AWriteStaysOnItsDriveOnlyWhereEveryLinkOnTheWayDoes)
{
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    const QString base = temp.path();
    ASSERT_TRUE(QDir().mkpath(base + "/real/Drive/Music"));
    ASSERT_TRUE(QDir().mkpath(base + "/real/Drive2"));
    ASSERT_TRUE(QDir().mkpath(base + "/home/Music"));
    for (const char* name : { "/real/Drive/Music/a.mp3", "/real/Drive2/b.mp3", "/home/Music/c.mp3" })
        ASSERT_TRUE(QFile(base + name).open(QIODevice::WriteOnly)) << name;
    ASSERT_TRUE(QFile::link(base + "/real", base + "/roots"));
    const QString drive = base + "/roots/Drive";
    ASSERT_TRUE(QFile::link(drive + "/Music/a.mp3", drive + "/same.mp3"));
    ASSERT_TRUE(QFile::link("Music", drive + "/Folder"));
    ASSERT_TRUE(QFile::link(base + "/home/Music/c.mp3", drive + "/home.mp3"));
    ASSERT_TRUE(QFile::link(base + "/real/Drive2/b.mp3", drive + "/other.mp3"));
    ASSERT_TRUE(QFile::link(base + "/home/Music", drive + "/Away"));
    ASSERT_TRUE(QFile::link(base + "/home/Music/gone.mp3", drive + "/dangling.mp3"));
    setAdditionalDeviceRoots({ base + "/roots" });

    const std::pair<QString, bool> cases[] = {
        { drive + "/Music/a.mp3", true }, { drive + "/same.mp3", true }, // a link to a file on the drive
        { drive + "/Folder/a.mp3", true }, // through a folder link that stays
        { drive + "/home.mp3", false }, // a link to the computer's own folder
        { drive + "/other.mp3", false }, // a link to another drive
        { drive + "/Away/c.mp3", false }, // through a folder link that leaves
        { drive + "/Music/../../Drive2/b.mp3", false }, { drive + "/dangling.mp3", false },
        { drive + "/Music/missing.mp3", false }, { base + "/home/Music/c.mp3", true }, // the system drive's file
        { "/net:/host/share/a.mp3", true }, // the share's host confines it
    };
    for (const auto& [path, stays] : cases)
        EXPECT_EQ(staysOnItsDrive(path), stays) << qPrintable(path);
    setAdditionalDeviceRoots({});
}

TEST(PathUtils, FoldersAreCreated)
{
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    const QString created = cdAndCreate(temp.path(), "sub");
    EXPECT_TRUE(QFileInfo(created).isDir());
    EXPECT_EQ(QDir(created).dirName(), "sub");
    EXPECT_EQ(cdAndCreate(temp.path(), "sub"), created);

    qputenv("XDG_DATA_HOME", temp.path().toUtf8());
    const QString app = userAppFolder("Solvane", "Trelmark");
    EXPECT_EQ(app, temp.path() + "/Trelmark/Solvane");
    EXPECT_TRUE(QFileInfo(app).isDir());
}

TEST(PathUtils, ApplicationFolders)
{
    const QString dir = getApplicationDirectory();
    EXPECT_EQ(dir, QCoreApplication::applicationDirPath());
    EXPECT_EQ(applicationFolderPath(), dir + "/");
    EXPECT_EQ(ulvoUtils::mac::applicationContentPath(), dir);
}

} // namespace

TEST(PathUtils, SpellingsOfANameThatDiffersOnlyInNormalisation)
{
    const std::string composed = "/m/Chlo\xc3\xa9 Remix.flac";
    const std::string decomposed = "/m/Chloe\xcc\x81 Remix.flac";
    EXPECT_EQ(alternativeSpellings(composed), std::vector<std::string> { decomposed });
    EXPECT_EQ(alternativeSpellings(decomposed), std::vector<std::string> { composed });
    EXPECT_TRUE(alternativeSpellings("/m/plain ascii.mp3").empty());
    EXPECT_TRUE(alternativeSpellings("/m/Ren\xe9.mp3").empty()) << "Latin-1 bytes are no text";
    EXPECT_TRUE(isValidUtf8(composed));
    EXPECT_TRUE(isValidUtf8(decomposed));
    for (const char* invalid : { "Ren\xe9.mp3", "\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "abc\xe2\x82" })
        EXPECT_FALSE(isValidUtf8(invalid)) << escapedForDisplay(invalid);
    EXPECT_EQ(escapedForDisplay("/m/Ren\xe9 \xc3\xa9.mp3"), "/m/Ren\\xe9 \xc3\xa9.mp3");
}

TEST(PathUtils, ControlCharactersAreEscapedForDisplay)
{
    const std::pair<std::string, std::string> cases[] = {
        { "/m/a\nb.mp3", "/m/a\\x0ab.mp3" },
        { "/m/c\td.mp3", "/m/c\\x09d.mp3" },
        { std::string("/m/\0\x1f\x7f.mp3", 10), "/m/\\x00\\x1f\\x7f.mp3" },
        { "/m/Ren\xe9\n\xc3\xa9.mp3", "/m/Ren\\xe9\\x0a\xc3\xa9.mp3" },
        { "/m/plain \xc3\xa9~.mp3", "/m/plain \xc3\xa9~.mp3" },
    };
    for (const auto& [bytes, shown] : cases)
        EXPECT_EQ(escapedForDisplay(bytes), shown);
}

TEST(PathUtils, TheExactSpellingWinsOverItsTwin)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const std::string base = QFile::encodeName(folder.path()).toStdString();
    const std::string composed = base + "/Ren\xc3\xa9.mp3";
    const std::string decomposed = base + "/Rene\xcc\x81.mp3";
    EXPECT_EQ(existingSpelling(composed), "");
    ASSERT_TRUE(QFile(QString::fromStdString(decomposed)).open(QIODevice::WriteOnly));
    EXPECT_TRUE(existsExactly(decomposed));
    EXPECT_FALSE(existsExactly(composed));
    EXPECT_EQ(existingSpelling(composed), decomposed) << "a name written elsewhere still finds its file";
    ASSERT_TRUE(QFile(QString::fromStdString(composed)).open(QIODevice::WriteOnly));
    EXPECT_EQ(existingSpelling(composed), composed);
    EXPECT_EQ(existingSpelling(decomposed), decomposed);
}
