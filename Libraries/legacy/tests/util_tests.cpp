// Text and path helpers: separators, wide text and UTF-8, folders, the CRC.
#include "legacy/util.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <clocale>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

bool isFolder(const std::string& path)
{
    struct stat info {
    };
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

TEST(Util, Separators)
{
    EXPECT_EQ(Util::getSeparator(), L"/");
    EXPECT_EQ(Util::getSeparatorUTF8(), "/");
    EXPECT_EQ(Util::convertSeparatorToSlash(L"a\\b\\c"), L"a/b/c");
    EXPECT_EQ(Util::convertSlashToSeparator(L"a/b"), L"a\\b");
    EXPECT_EQ(Util::convertSeparatorToSlash(L"abc"), L"abc");
    EXPECT_EQ(Util::convertSlashToSeparator(L"abc"), L"abc");
}

TEST(Util, DriveLetterAndPathSplit)
{
    const std::pair<const wchar_t*, const wchar_t*> rows[] = {
        { L"/a", L"a" },
        { L"a/b/c", L"a/b/c" },
        { L"/Volumes/Stick/x", L"x" },
        { L"/Volumes/Stick/Music/a.mp3", L"Music/a.mp3" },
        { L"abc", L"abc" },
        { L"", L"" },
    };
    for (const auto& row : rows)
        EXPECT_EQ(Util::delDriveLetter(row.first), row.second);
    std::wstring folder, file;
    Util::divPathAndFileName(L"/A/B/c.mp3", folder, file);
    EXPECT_EQ(folder, L"/A/B");
    EXPECT_EQ(file, L"/c.mp3");
    Util::divPathAndFileName(L"plain", folder, file);
    EXPECT_EQ(folder, L"");
    EXPECT_EQ(file, L"plain");
}

TEST(Util, ContainerCrc)
{
    const std::uint8_t zeros[4] = {};
    unsigned crc = 0;
    ASSERT_TRUE(Util::CalculateCRC32(&crc, 0xFFFFFFFFu, zeros, 4));
    EXPECT_EQ(crc, 0xC704DD7Bu);
    const std::string check = "123456789";
    ASSERT_TRUE(Util::CalculateCRC32(&crc, 0xFFFFFFFFu, reinterpret_cast<const std::uint8_t*>(check.data()), 9));
    EXPECT_EQ(crc, 0x0376E6E7u); // the published check value of CRC-32/MPEG-2
    const std::uint8_t one = 1;
    ASSERT_TRUE(Util::CalculateCRC32(&crc, 0, &one, 1));
    EXPECT_EQ(crc, 0x04C11DB7u);
    unsigned untouched = 77;
    EXPECT_FALSE(Util::CalculateCRC32(&untouched, 0, zeros, 0));
    EXPECT_FALSE(Util::CalculateCRC32(&untouched, 0, zeros, -1));
    EXPECT_FALSE(Util::CalculateCRC32(&untouched, 0, nullptr, 4));
    EXPECT_FALSE(Util::CalculateCRC32(nullptr, 0, zeros, 4));
    EXPECT_EQ(untouched, 77u);
}

TEST(Util, WideTextAndUtf8)
{
    // Surrogate pairs on the wide side, whole characters in UTF-8.
    const std::string emoji = "\xF0\x9F\x98\x80";
    EXPECT_EQ(Util::StringToWString(emoji), std::wstring({ wchar_t(0xD83D), wchar_t(0xDE00) }));
    EXPECT_EQ(Util::WStringToString(std::wstring({ wchar_t(0xD83D), wchar_t(0xDE00) })), emoji);
    // A character above the basic plane given whole comes out whole.
    EXPECT_EQ(Util::WStringToString(std::wstring(1, wchar_t(0x1F600))), emoji);
    struct Row {
        std::wstring wide;
        std::string utf8;
    };
    const Row rows[] = {
        { L"abc", "abc" },
        { L"Caf\u00e9 \u6771\u4eac", "Caf\xC3\xA9 \xE6\x9D\xB1\xE4\xBA\xAC" },
        { std::wstring({ wchar_t(0xD83D) }), "\xEF\xBF\xBD" }, // lone high surrogate
        { std::wstring({ wchar_t(0xDE00), L'a' }),
            "\xEF\xBF\xBD"
            "a" }, // lone low surrogate
        { L"", "" },
    };
    for (const auto& row : rows)
        EXPECT_EQ(Util::WStringToString(row.wide), row.utf8);
    // Bytes that are no UTF-8 become replacement characters, never a throw.
    const std::pair<std::string, std::wstring> bad[] = {
        { "a\xFF"
          "b",
            L"a\uFFFD"
            L"b" },
        { "\xC3", L"\uFFFD" },
        { "\xED\xA0\x80", L"\uFFFD" }, // an encoded surrogate
        { "\xC0\xAF", std::wstring(L"\uFFFD\uFFFD") },
    };
    for (const auto& row : bad)
        EXPECT_EQ(Util::StringToWString(row.first), row.second);
    EXPECT_EQ(Util::CHARToString("x"), "x");
    EXPECT_EQ(Util::CHARToString(nullptr), "");
    EXPECT_EQ(Util::WCHARToString(L"\u00e9"), "\xC3\xA9");
    EXPECT_EQ(Util::stringString("y"), "y");
}

TEST(Util, NoLocaleIsNeeded)
{
    // A locale the system does not have changes nothing.
    const std::string before = std::setlocale(LC_ALL, nullptr);
    std::setlocale(LC_ALL, "xx_XX.NOPE");
    EXPECT_EQ(Util::WStringToString(L"\u00e9"), "\xC3\xA9");
    EXPECT_EQ(Util::StringToWString("\xC3\xA9"), L"\u00e9");
    std::setlocale(LC_ALL, before.c_str());
}

TEST(Util, FoldersAlongAPath)
{
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    const std::string root = temp.path().toStdString();
    EXPECT_TRUE(Util::checkExistenceOfFolder(Util::StringToWString(root + "/x/y/")));
    EXPECT_TRUE(isFolder(root + "/x"));
    EXPECT_TRUE(isFolder(root + "/x/y"));
    EXPECT_TRUE(Util::checkExistenceOfFolder(Util::StringToWString(root + "/p/q/z.bin")));
    EXPECT_TRUE(isFolder(root + "/p/q"));
    EXPECT_FALSE(isFolder(root + "/p/q/z.bin"));
    EXPECT_NE(::access((root + "/p/q/z.bin").c_str(), F_OK), 0);
    struct stat info {
    };
    ASSERT_EQ(::stat((root + "/x").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777 & ~0022u, 0755u & ~0022u);
}

TEST(Util, DeleteDirectoryWithEverythingInIt)
{
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    const std::string root = temp.path().toStdString();
    const std::string tree = root + "/tree";
    Util::createFoldersAlong(tree + "/.hidden/deeper/");
    std::ofstream(tree + "/a.txt") << "a";
    std::ofstream(tree + "/.hidden/b") << "b";
    std::ofstream(tree + "/.hidden/deeper/c") << "c";
    // A name that is no UTF-8 and a link to a folder outside.
    std::ofstream(tree + "/bad\xFFname") << "d";
    Util::createFoldersAlong(root + "/outside/");
    std::ofstream(root + "/outside/keep") << "k";
    ASSERT_EQ(::symlink((root + "/outside").c_str(), (tree + "/link").c_str()), 0);
    EXPECT_TRUE(Util::DeleteDirectory(Util::StringToWString(tree)));
    EXPECT_FALSE(isFolder(tree));
    EXPECT_EQ(::access((root + "/outside/keep").c_str(), F_OK), 0);
    EXPECT_FALSE(Util::DeleteDirectory(Util::StringToWString(root + "/missing")));
}

TEST(Util, DeleteDirectoryOnALinkRemovesOnlyTheLink)
{
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    const std::string root = temp.path().toStdString();
    Util::createFoldersAlong(root + "/music/set/");
    std::ofstream(root + "/music/set/track.wav") << "t";
    for (const char* spelling : { "", "/", "//" }) {
        const std::string link = root + "/drive.CRATE";
        ASSERT_EQ(::symlink((root + "/music").c_str(), link.c_str()), 0);
        EXPECT_TRUE(Util::DeleteDirectory(Util::StringToWString(link + spelling))) << '"' << spelling << '"';
        struct stat info {
        };
        EXPECT_NE(::lstat(link.c_str(), &info), 0) << '"' << spelling << '"';
        EXPECT_EQ(::access((root + "/music/set/track.wav").c_str(), F_OK), 0) << '"' << spelling << '"';
    }
}

} // namespace
