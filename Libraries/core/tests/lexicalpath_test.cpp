#include "ulvo/lexicalpath.h"

#include <QDir>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace
{

using ulvoUtils::path::endsInElement;
using ulvoUtils::path::isLexicallyNormal;
using ulvoUtils::path::lexicallyNormalised;

// Where the check says normal, both normalisers give the path back as it is;
// where it says not, at least one would change it (or it is "/", left to the
// normaliser).
TEST(LexicalPath, NormalExactlyWhereNormalisingChangesNothing)
{
    const struct {
        const char* path;
        bool normal;
    } cases[] = {
        { "/Music/a.mp3", true },
        { "Music/a.mp3", true },
        { "a", true },
        { "/a/...b/.c/..d", true },
        { "", false },
        { "/", false },
        { "/Music/", false },
        { "/Music//a.mp3", false },
        { "//Music", false },
        { "/Music/./a.mp3", false },
        { "/Music/../a.mp3", false },
        { "/Music/.", false },
        { "/Music/..", false },
        { "./a", false },
        { "../a", false },
        { ".", false },
        { "..", false },
    };
    for (const auto& c : cases) {
        const std::string path = c.path;
        const QString text = QString::fromUtf8(c.path);
        EXPECT_EQ(isLexicallyNormal(path), c.normal) << path;
        EXPECT_EQ(isLexicallyNormal(QStringView(text)), c.normal) << path;
        if (c.normal) {
            EXPECT_EQ(std::filesystem::path(path).lexically_normal().string(), path);
            EXPECT_EQ(QDir::cleanPath(text), text);
        }
    }
}

// Every path of up to five elements drawn from names, "..", "." and empty
// ones, absolute and relative, normalises as std::filesystem does it.
TEST(LexicalPath, NormalisesAsTheStandardLibraryDoes)
{
    const char* const elements[] = { "a", "bc", "..", ".", "", "..." };
    std::vector<std::string> paths = { "", "/", "//", "a", "/a" };
    std::vector<std::string> tails = { "" };
    for (int length = 1; length <= 5; ++length) {
        std::vector<std::string> longer;
        for (const std::string& tail : tails)
            for (const char* element : elements)
                longer.push_back(tail + "/" + element);
        for (const std::string& tail : longer) {
            paths.push_back(tail);
            paths.push_back(tail.substr(1));
        }
        tails = std::move(longer);
    }
    for (const std::string& path : paths)
        ASSERT_EQ(lexicallyNormalised(path), std::filesystem::path(path).lexically_normal().string()) << path;
    EXPECT_EQ(lexicallyNormalised("/Music/Library/../../Tracks/a.wav"), "/Tracks/a.wav");
}

} // namespace

TEST(LexicalPath, EndsInAnElement)
{
    EXPECT_TRUE(endsInElement("/x/a.mp3", "a.mp3"));
    EXPECT_TRUE(endsInElement("a.mp3", "a.mp3"));
    for (const char* other : { "/x/ba.mp3", "/x/a.mp3/", "a.mp", "" })
        EXPECT_FALSE(endsInElement(other, "a.mp3")) << other;
    EXPECT_FALSE(endsInElement("/x/", ""));
}
