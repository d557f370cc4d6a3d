// Two programs that make the computer's library at once: the making takes
// the library's writer lock, and the filesystem mirror they share is thrown
// away only by its last user, so neither reads a half-made file.
#include "testsupport/besideprogram.h"
#include "testsupport/tempfolder.h"

#include <QDir>
#include <QProcess>

#include <gtest/gtest.h>

#include <array>

namespace
{

TEST(LibraryCreation, TwoRunsMakingTheLibraryAtOnceMeetNoHalfMadeFile)
{
    testsupport::TempFolder folder;
    const QString collection = folder.write(QStringLiteral("c.xml"),
        "<?xml version=\"1.0\"?><DJ_PLAYLISTS><COLLECTION Entries=\"0\"></COLLECTION>"
        "<PLAYLISTS><NODE Type=\"0\" Name=\"ROOT\"/></PLAYLISTS></DJ_PLAYLISTS>");
    for (int round = 0; round < 16; ++round) {
        const QString library = folder.file(QStringLiteral("L%1").arg(round));
        ASSERT_TRUE(QDir().mkpath(library + QStringLiteral("/roots")));
        std::array<QProcess, 2> runs;
        for (QProcess& run : runs)
            run.start(testsupport::besideProgram(ULVO_IMPORTTOOL_PATH),
                { "--create", "--library", library, "--device-roots", library + "/roots", "rekordbox-xml", collection,
                    "--json" });
        for (QProcess& run : runs) {
            ASSERT_TRUE(run.waitForFinished(120000));
            const QString errors = QString::fromUtf8(run.readAllStandardError());
            SCOPED_TRACE("round " + std::to_string(round) + ": " + errors.toStdString());
            EXPECT_EQ(run.exitCode(), 0);
            EXPECT_FALSE(errors.contains(QLatin1String("SQLITE_")));
            EXPECT_FALSE(errors.contains(QLatin1String("no such table")));
        }
    }
}

} // namespace
