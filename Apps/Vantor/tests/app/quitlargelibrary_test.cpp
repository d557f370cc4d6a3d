// A quit with a library of 100 000 tracks whose analysis runs: while the
// analysis queue takes the unanalysed tracks in (the library work start-up
// begins), the program ends soon after the quit request and leaves every
// library file whole. The library is made by libdb (generated tracks, none
// analysed); a probe skin asks for the analysis of the unanalysed tracks.
#include "programrun.h"

#include "testsupport/besideprogram.h"
#include "testsupport/sanitizerbuild.h"
#include "testsupport/sqlitecli.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>

// Named: the test batches share one translation unit.
namespace quitlargelibrary
{

using shelltest::ProgramRun;
using shelltest::TestHome;

constexpr int kTracks = 100000;

const QByteArray kComplete = "Progress: 100 % : Complete";
const QByteArray kAsked = "probe: analysis asked";

// Turns "Analyse Now" for the unanalysed tracks on once the property is there.
const QByteArray kProbe = R"(import QtQuick 2.12
Rectangle {
    Timer {
        interval: 20; repeat: true; running: true
        onTriggered: {
            var go = Vantor.getProperty("/Client/Librarian/Analyzer/AnalyzeUnanalyzed")
            if (go && go.translator) {
                go.translator.state = true
                stop()
                console.warn("probe: analysis asked")
            }
        }
    }
}
)";

bool runTool(const QString& program, const QStringList& arguments)
{
    QProcess tool;
    tool.start(program, arguments);
    return tool.waitForFinished(600000) && tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
}

class QuitWithALargeLibrary : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(skin.isValid());
        QFile probe(skin.filePath(QStringLiteral("main.qml")));
        ASSERT_TRUE(probe.open(QIODevice::WriteOnly));
        ASSERT_EQ(probe.write(kProbe), kProbe.size());
        probe.close();
        const QString libdb = testsupport::besideProgram(LIBDB_PATH);
        ASSERT_TRUE(runTool(libdb, { QStringLiteral("generate"), library(), QString::number(kTracks) }));
        // A performance-data row for every track, none analysed.
        ASSERT_TRUE(runTool(
            libdb, { QStringLiteral("perfdata"), library(), QString::number(kTracks), QString::number(kTracks + 1) }));
    }

    QString library() const { return QDir(home.home()).filePath(QStringLiteral("Music/Korvel Library")); }

    // Starts the program in `in`, waits for `ready` in its output, asks it to
    // quit and gives the milliseconds until it has ended (-1 when it did not).
    qint64 quitOnceReady(const TestHome& in, const QByteArray& ready)
    {
        ProgramRun run(in, { QStringLiteral("-noSplashScreen"), QStringLiteral("-skindir"), skin.path() });
        EXPECT_TRUE(run.waitForOutput(kComplete)) << run.out().constData() << run.err().constData();
        EXPECT_TRUE(run.waitForOutput(ready)) << run.out().constData() << run.err().constData();
        QElapsedTimer quitting;
        quitting.start();
        run.signal(SIGTERM);
        const int status = run.waitForExit();
        const qint64 elapsed = quitting.elapsed();
        EXPECT_EQ(status, 0) << run.out().constData() << run.err().constData();
        EXPECT_TRUE(run.out().contains("Vantor shut down. Return code 0")) << run.out().constData();
        return status == 0 ? elapsed : -1;
    }

    void expectLibraryWhole() const
    {
        const QStringList files = QDir(library()).entryList({ QStringLiteral("*.db") }, QDir::Files);
        EXPECT_TRUE(files.contains(QStringLiteral("m.db")) && files.contains(QStringLiteral("p.db")))
            << files.join(' ').toStdString();
        for (const QString& file : files) {
            EXPECT_EQ(
                testsupport::sqliteWaiting(QDir(library()).filePath(file), QStringLiteral("PRAGMA integrity_check")),
                QStringLiteral("ok"))
                << file.toStdString();
        }
        EXPECT_EQ(testsupport::sqliteWaiting(
                      QDir(library()).filePath(QStringLiteral("m.db")), QStringLiteral("SELECT COUNT(*) FROM Track")),
            QString::number(kTracks));
    }

    TestHome home;
    QTemporaryDir skin;
};

// The quit stops the queue's work instead of waiting for it (it took the
// program seconds). Alone the program needs a fifth of the 2 s; on a
// loaded machine the bound grows with the same program's quit beside an
// empty library in the same run (about 0.3 s alone), which the load slows
// as much.
TEST_F(QuitWithALargeLibrary, EndsWithinTwoSecondsWhileTheAnalysisTakesTheTracksInAndLeavesTheLibraryWhole)
{
    const qint64 elapsed = quitOnceReady(home, kAsked);
    EXPECT_GE(elapsed, 0);
    const TestHome emptyHome;
    const qint64 empty = quitOnceReady(emptyHome, kAsked);
    EXPECT_GE(empty, 0);
    const qint64 bound = std::max<qint64>(
        std::chrono::milliseconds(testsupport::sanitizerAware(std::chrono::seconds(2))).count(), 6 * empty);
    EXPECT_LT(elapsed, bound) << "ms from the quit request to the end";
    std::printf("the quit took %lld ms (beside an empty library %lld ms)\n", static_cast<long long>(elapsed),
        static_cast<long long>(empty));
    expectLibraryWhole();
}

} // namespace quitlargelibrary
