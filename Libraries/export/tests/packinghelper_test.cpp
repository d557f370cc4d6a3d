// Names and places of packed files: the cleaning of artist and album, names
// that fit a drive, path boundaries, the listing and search of a music folder.
#include "export/packinghelper.h"
#include "export/safefilecopy.h"

#include "testsupport/tempfolder.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace
{

QString write(const testsupport::TempFolder& folder, const QString& name, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(folder.file(name)).path());
    return folder.write(name, bytes);
}

TEST(PackingHelperTest, ArtistAndAlbumAreCleanedIntoTheirFolders)
{
    struct Case {
        const char* artist;
        const char* album;
        const char* database;
        const char* folder;
    };
    const Case cases[] = {
        { "A/B", "Vol. 1", "/d/Korvel Library", "/d/Korvel Library/Music/A_B/Vol_ 1/" },
        { "", "", "/d/Korvel Library", "/d/Korvel Library/Music/Unknown Artist/Unknown Album/" },
        { "a\\b:c*d?e\"f<g>h|i", "x", "/d/L", "/d/L/Music/a_b_c_d_e_f_g_h_i/x/" },
        // Only the last white space goes.
        { "Two  ", "End ", "/d/L", "/d/L/Music/Two _/End_/" },
        // Forbidden characters only: a row of "_", not "Unknown Artist".
        { "...", "?", "/d/L/", "/d/L/Music/___/_/" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(PackingHelper::buildDirectoryDestination(c.artist, c.album, c.database), QString(c.folder))
            << c.artist;
}

TEST(PackingHelperTest, LongNamesAreCutToWhatADriveTakes)
{
    // 200 two-byte characters: 400 bytes.
    const QString wide(200, QChar(0x00e9));
    const QString cleaned = PackingHelper::replaceUnallowedCharactersInStringWith(wide, "_");
    EXPECT_LE(cleaned.toUtf8().size(), 255);
    EXPECT_TRUE(wide.startsWith(cleaned));

    EXPECT_EQ(PackingHelper::fitFileName("short.mp3"), "short.mp3");
    // 254 bytes of base (a four-byte character at the cut) and ".mp3".
    const QString name = QString(250, 'x') + QString::fromUtf8("\xf0\x9f\x8e\xb5") + ".mp3";
    const QString fitted = PackingHelper::fitFileName(name);
    EXPECT_LE(fitted.toUtf8().size(), 255);
    EXPECT_TRUE(fitted.endsWith(" (1).mp3")) << fitted.toStdString();
    EXPECT_FALSE(fitted.contains(QChar(0xfffd)));
    EXPECT_EQ(PackingHelper::fittedName(QString(260, 'y'), " (12)", ".flac").toUtf8().size(), 255);
}

TEST(PackingHelperTest, APathIsOnAFolderOnlyUpToASlash)
{
    EXPECT_TRUE(PackingHelper::isSameOrBelow("/media/u/USB", "/media/u/USB"));
    EXPECT_TRUE(PackingHelper::isSameOrBelow("/media/u/USB/a.mp3", "/media/u/USB/"));
    EXPECT_FALSE(PackingHelper::isSameOrBelow("/media/u/USB1/a.mp3", "/media/u/USB"));
    EXPECT_FALSE(PackingHelper::isSameOrBelow("/media/u/US", "/media/u/USB"));
    EXPECT_TRUE(PackingHelper::isSameOrBelow("/a", "/"));
    EXPECT_FALSE(PackingHelper::isSameOrBelow("/a", ""));
}

TEST(PackingHelperTest, TheMusicFolderIsListedWithoutSystemFoldersOrUnfinishedCopies)
{
    testsupport::TempFolder folder;
    write(folder, "Music/A/B/one.mp3", "1");
    write(folder, "Music/A/B/.ulvopack-abc123", "partial");
    for (const char* excluded :
        { ".Trashes", ".Spotlight-V100", ".fseventsd", "System Volume Information", "FOUND.000", "$RECYCLE.BIN" })
        write(folder, QString("Music/A/%1/hidden.mp3").arg(excluded), "x");
    QFile::link(folder.file("Music/A"), folder.file("Music/loop"));
    std::error_code error;
    const QStringList files = PackingHelper::allFilesRecursivly(folder.file("Music"), error);
    EXPECT_FALSE(error);
    EXPECT_EQ(files, QStringList { folder.file("Music/A/B/one.mp3") });
    EXPECT_EQ(PackingHelper::findFileRecursivly(folder.file("Music").toStdString(), "hidden.mp3"), QString());
    EXPECT_EQ(PackingHelper::findFileRecursivly(folder.file("Music").toStdString(), "one.mp3"),
        folder.file("Music/A/B/one.mp3"));
    // A folder that is not there lists nothing, without an error.
    EXPECT_TRUE(PackingHelper::allFilesRecursivly(folder.file("none"), error).isEmpty());
    EXPECT_FALSE(error);

    EXPECT_EQ(SafeFileCopy::removeLeftovers(folder.file("Music")), 1);
    EXPECT_FALSE(QFile::exists(folder.file("Music/A/B/.ulvopack-abc123")));
}

TEST(PackingHelperTest, ACopyIsFoundByItsWholeNameAndSize)
{
    testsupport::TempFolder folder;
    const QString source = write(folder, "src/song.mp3", "12345");
    const QString longer = write(folder, "Music/a/mysong.mp3", "12345");
    const QString otherSize = write(folder, "Music/b/song.mp3", "123");
    EXPECT_EQ(PackingHelper::getFilePath({ longer, otherSize }, source), QString());
    const QString copy = write(folder, "Music/c/song.mp3", "54321");
    EXPECT_EQ(PackingHelper::getFilePath({ longer, otherSize, copy }, source), copy);
    EXPECT_EQ(PackingHelper::getFilePath({ copy }, folder.file("src/none.mp3")), QString());
}

} // namespace
