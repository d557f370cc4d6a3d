// "-simulateMixer" on the real program: a good channel count starts the
// simulator after the start-up; a bad one ends the program before anything
// starts, with the fatal text and a non-zero status.
#include "app/programrun.h"

namespace
{

using shelltest::ProgramRun;
using shelltest::TestHome;

constexpr const char* kWrongCount = "Wrong number of simulated mixer channels specified ( must be between 1 and 4 )";

TEST(SimulateMixer, ABadChannelCountEndsTheProgramBeforeItStarts)
{
    struct Row {
        QStringList arguments;
        const char* logged;
    };
    for (const Row& row : { Row { { "-simulateMixer", "0" }, "Mixer Simulator started with 0 channels" },
             Row { { "-simulateMixer", "5" }, "Mixer Simulator started with 5 channels" },
             Row { { "-simulateMixer", "two" }, "Mixer Simulator started with 0 channels" },
             Row { { "-noSplashScreen", "-simulateMixer" }, "Mixer Simulator started with 0 channels" } }) {
        const TestHome home;
        ProgramRun run(home, row.arguments);
        EXPECT_EQ(run.waitForExit(), 1) << row.arguments.join(' ').toStdString();
        const QByteArray all = run.out() + run.err();
        EXPECT_TRUE(all.contains(kWrongCount)) << all.constData();
        EXPECT_TRUE(all.contains(row.logged)) << all.constData();
        EXPECT_FALSE(all.contains("Progress:")) << "nothing started";
    }
}

TEST(SimulateMixer, AGoodChannelCountStartsTheSimulatorAfterStartUp)
{
    const TestHome home;
    ProgramRun run(home, { QStringLiteral("-noSplashScreen"), QStringLiteral("-simulateMixer"), QStringLiteral("2") });
    ASSERT_TRUE(run.waitForOutput("Mixer Simulator started with 2 channels"))
        << run.out().constData() << run.err().constData();
    EXPECT_LT(run.out().indexOf("Progress: 100 % : Complete"), run.out().indexOf("Mixer Simulator started with"));
    EXPECT_FALSE((run.out() + run.err()).contains(kWrongCount));
    run.signal(SIGTERM);
    EXPECT_EQ(run.waitForExit(), 0) << run.err().constData();
}

} // namespace
