// A helper program run to its end: its exit code, or -1 when it could not
// start, ended by a signal or outran its limit; and its end is seen while no
// thread of the program takes SIGCHLD, as where the thread sanitizer holds
// that signal back.
#include "testsupport/runchild.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>

namespace
{

using testsupport::runChild;

struct ChildCase {
    const char* name;
    const char* script;
    int expected;
};

TEST(RunChild, GivesTheExitCodeOrMinusOne)
{
    const ChildCase cases[] = {
        { "success", "exit 0", 0 },
        { "a failure", "exit 3", 3 },
        { "killed", "kill -9 $$", -1 },
    };
    for (const ChildCase& c : cases)
        EXPECT_EQ(runChild(QStringLiteral("sh"), { QStringLiteral("-c"), QString::fromLatin1(c.script) }), c.expected)
            << c.name;
    EXPECT_EQ(runChild(QStringLiteral("no-such-program-here"), {}), -1);
}

TEST(RunChild, AChildOverItsLimitIsKilled)
{
    EXPECT_EQ(runChild(QStringLiteral("sleep"), { QStringLiteral("60") }, std::chrono::milliseconds(100)), -1);
}

TEST(RunChild, TheEndIsSeenWithoutSigchld)
{
    sigset_t child;
    sigemptyset(&child);
    sigaddset(&child, SIGCHLD);
    sigset_t before;
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &child, &before), 0);
    EXPECT_EQ(runChild(QStringLiteral("sh"), { QStringLiteral("-c"), QStringLiteral("exit 7") }), 7);
    ASSERT_EQ(pthread_sigmask(SIG_SETMASK, &before, nullptr), 0);
}

} // namespace
