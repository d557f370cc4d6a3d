#pragma once
// Runs a helper program (sox making a test's audio) to its end. Its end is
// waited for on the child's own process descriptor, not through SIGCHLD as
// QProcess waits: under the thread sanitizer that signal can stay with a
// thread of the program that waits in a call the sanitizer leaves to Qt, and
// a child that had ended was then never heard of.

#include <QFile>
#include <QString>
#include <QStringList>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <vector>

extern char** environ;

namespace testsupport
{

// The program's exit code; -1 when it could not start, ended by a signal or
// was still running after `limit` (it is killed then). Its output goes where
// the test's goes.
inline int runChild(
    const QString& program, const QStringList& arguments, std::chrono::milliseconds limit = std::chrono::minutes(2))
{
    std::vector<QByteArray> texts { QFile::encodeName(program) };
    for (const QString& argument : arguments)
        texts.push_back(argument.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& text : texts)
        argv.push_back(text.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    const int descriptor = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (descriptor >= 0) {
        const auto until = std::chrono::steady_clock::now() + limit;
        for (;;) {
            const auto left
                = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
            pollfd ended { descriptor, POLLIN, 0 };
            const int ready = ::poll(&ended, 1, static_cast<int>(std::max<long long>(left.count(), 0)));
            if (ready > 0)
                break;
            if (ready == 0 || errno != EINTR) {
                ::kill(pid, SIGKILL);
                break;
            }
        }
        ::close(descriptor);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace testsupport
