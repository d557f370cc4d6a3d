#include "engine/deck/loadablefile.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

namespace
{

TEST(LoadableFile, OnlyARegularReadableFileThroughAnyLinksPasses)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString file = folder.filePath("song.wav");
    {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly) && out.write("RIFF") == 4);
    }
    const QString link = folder.filePath("link.wav");
    ASSERT_TRUE(QFile::link(file, link));
    const QString dangling = folder.filePath("dangling.wav");
    ASSERT_TRUE(QFile::link(folder.filePath("gone.wav"), dangling));
    ASSERT_TRUE(QDir(folder.path()).mkdir("sub.wav"));
    const QString fifo = folder.filePath("pipe.wav");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const struct {
        const char* name;
        QString path;
        bool loadable;
    } cases[] = {
        { "a regular file", file, true },
        { "a link to one", link, true },
        { "a dangling link", dangling, false },
        { "a folder", folder.filePath("sub.wav"), false },
        { "a named pipe", fifo, false },
        { "a missing file", folder.filePath("gone.wav"), false },
        { "empty", QString(), false },
        { "a NUL before the name", file.left(file.size() - 8) + QChar(0) + QStringLiteral("song.wav"), false },
        { "a NUL after the name", file + QChar(0) + QStringLiteral("x"), false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(isRegularReadableFile(c.path), c.loadable) << c.name;

    // Unreadable to this process (root reads everything, so only checked for others).
    if (::geteuid() != 0) {
        ASSERT_TRUE(QFile::setPermissions(file, QFileDevice::WriteOwner));
        EXPECT_FALSE(isRegularReadableFile(file));
        EXPECT_FALSE(isRegularReadableFile(link));
    }
}

} // namespace
