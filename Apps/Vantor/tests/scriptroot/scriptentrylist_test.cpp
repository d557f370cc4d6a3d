#include "scriptroot/ScriptEntryList.h"

#include "testsupport/tempfolder.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

using scriptroot::entryList;

TEST(ScriptEntryList, SubFoldersComeBeforeTheFoldersOwnMatches)
{
    testsupport::TempFolder temp;
    for (const char* name :
        { "b.mp3", "A.MP3", "c.txt", "Sets/x.mp3", "Sets/Old/y.mp3", "beta/z.wav", ".hidden/h.mp3", ".h.mp3" })
        temp.write(name, "x");
    const QString root = temp.path() + "/";

    EXPECT_EQ(entryList(temp.path(), { "*.mp3" }, false), (QStringList { root + "A.MP3", root + "b.mp3" }));
    EXPECT_EQ(entryList(temp.path(), { "*.mp3" }, true),
        (QStringList { root + "Sets/Old/y.mp3", root + "Sets/x.mp3", root + "A.MP3", root + "b.mp3" }));
    // Without filters: every entry, folders too, each folder after its contents.
    EXPECT_EQ(entryList(temp.path(), {}, true),
        (QStringList { root + "beta/z.wav", root + "Sets/Old/y.mp3", root + "Sets/Old", root + "Sets/x.mp3",
            root + "A.MP3", root + "b.mp3", root + "beta", root + "c.txt", root + "Sets" }));
    // Matching folders are listed themselves.
    EXPECT_EQ(entryList(temp.path(), { "s*", "*.wav" }, true), (QStringList { root + "beta/z.wav", root + "Sets" }));
    EXPECT_EQ(entryList(temp.path(), { "*.wav;*.txt" }, false), (QStringList { root + "c.txt" }));
}

TEST(ScriptEntryList, MissingFoldersAndLinkLoops)
{
    testsupport::TempFolder temp;
    EXPECT_TRUE(entryList(temp.file("none"), {}, true).isEmpty());
    EXPECT_TRUE(entryList(temp.write("file.txt", "x"), {}, true).isEmpty());

    temp.write("a/b/t.mp3", "x");
    ASSERT_TRUE(QFile::link(temp.file("a"), temp.file("a/b/up")));
    ASSERT_TRUE(QFile::link(temp.file("a/b"), temp.file("a/b/self")));
    const QString root = temp.path() + "/";
    EXPECT_EQ(entryList(temp.file("a"), { "*.mp3" }, true), (QStringList { root + "a/b/t.mp3" }));
}
