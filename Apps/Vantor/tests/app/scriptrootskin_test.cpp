// The program offscreen with a skin of the test's own whose main file asks
// the script root ("Vantor") and prints the answers; its quit request and one
// SIGTERM end the program.
#include "testsupport/besideprogram.h"
#include "programrun.h"

#include <QDir>
#include <QFile>

namespace
{

using shelltest::ProgramRun;
using shelltest::TestHome;

// The skin beside this file, copied into the test's home.
QString copySkin(const TestHome& home)
{
    const QDir source(testsupport::besideProgram(VANTOR_TESTS_DIR "/app/scriptrootskin"));
    EXPECT_TRUE(source.exists()) << source.path().toStdString();
    const QString target = QDir(home.home()).filePath(QStringLiteral("skin"));
    EXPECT_TRUE(QDir().mkpath(target));
    for (const QString& name : source.entryList(QDir::Files))
        EXPECT_TRUE(QFile::copy(source.filePath(name), QDir(target).filePath(name))) << name.toStdString();
    return target;
}

} // namespace

TEST(ScriptRootSkin, TheSkinReachesTheScriptRootAndQuits)
{
    const TestHome home;
    ProgramRun run(home, { QStringLiteral("-noSplashScreen"), QStringLiteral("-skindir"), copySkin(home) });
    ASSERT_TRUE(run.waitForOutput("check quit requested: true")) << run.out().constData() << run.err().constData();
    ASSERT_TRUE(run.waitForOutput("Progress: 100 % : Complete")) << run.out().constData();

    const char* const expected[] = {
        "check createProperty: true",
        "check createProperty again: false",
        "The path /GUI/Scripted/x could not be created because it already exists",
        "check createProperty with a slash: false",
        "The path a/b could not be created, all properties have to start with /GUI/Scripted/!",
        "check getProperty twice: true",
        "check getProperty without slash: null",
        "check configuration name kept: true",
        "check operating system: Linux",
        "check write to a resource: Unable to write to file: qrc:/notes.txt does not match file scheme",
        "check write outside refused: true",
        "check command: [hi]",
    };
    const QByteArray output = run.out() + run.err();
    for (const char* line : expected)
        EXPECT_TRUE(output.contains(line)) << line << "\n" << output.constData();

    // "/Client/Quit" is on: the window ends the program.
    EXPECT_EQ(run.waitForExit(), 0) << run.out().constData() << run.err().constData();
    EXPECT_FALSE(QFile::exists(QDir(home.home()).filePath(QStringLiteral("outside.txt"))));
}
