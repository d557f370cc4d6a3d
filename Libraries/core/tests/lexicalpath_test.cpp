#include "ulvo/lexicalpath.h"

#include <QDir>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace
{

using ulvoUtils::path::isLexicallyNormal;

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

} // namespace
