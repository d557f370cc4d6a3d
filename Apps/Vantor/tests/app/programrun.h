#pragma once
// The program in a process of its own, in a test home: its output is
// collected as it comes, and signals can be sent to it.

#include "testsupport/besideprogram.h"
#include "shelltestsupport.h"

#include <QProcess>

#include <csignal>
#include <sys/types.h>
#include <unistd.h>

namespace shelltest
{

// A process that leads a process group of its own, so that what it starts
// (a launcher's X server and program) can be ended with it.
class GroupLeaderProcess : public QProcess
{
protected:
    void setupChildProcess() override { ::setpgid(0, 0); }
};

class ProgramRun
{
public:
    // "-d0" prints the log on standard output; the "ulvo.vantor" info lines
    // are on. A `launcher` (a program and its arguments) runs the program;
    // `extra` adds variables to the home's.
    ProgramRun(const TestHome& home, const QStringList& arguments, const QStringList& launcher = {},
        const QProcessEnvironment& extra = {})
    {
        QProcessEnvironment environment = home.environment();
        environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("ulvo.vantor.info=true"));
        environment.insert(extra);
        m_process.setProcessEnvironment(environment);
        const QStringList command
            = launcher + QStringList { testsupport::besideProgram(SOLVANE_PATH), QStringLiteral("-d0") } + arguments;
        m_process.start(command.first(), command.mid(1));
        m_process.waitForStarted(30000);
    }

    // A launcher killed alone would leave its children running (a test that
    // failed early would leave the program and its X server behind): the
    // whole group goes.
    ~ProgramRun()
    {
        if (m_process.state() != QProcess::NotRunning) {
            const qint64 pid = m_process.processId();
            if (pid > 0)
                ::kill(-static_cast<pid_t>(pid), SIGKILL);
            m_process.kill();
            m_process.waitForFinished(30000);
        }
    }

    // Waits until standard output holds `text` (false when the program ended
    // or the deadline passed first).
    bool waitForOutput(const QByteArray& text)
    {
        return testsupport::waitUntil(
                   [&] {
                       m_process.waitForReadyRead(20);
                       collect();
                       return m_out.contains(text) || m_process.state() == QProcess::NotRunning;
                   },
                   std::chrono::seconds(60))
            && m_out.contains(text);
    }

    // Only to a program that still runs (a pid of 0 would reach this process's group).
    void signal(int signalNumber)
    {
        const qint64 pid = m_process.processId();
        if (m_process.state() != QProcess::NotRunning && pid > 0)
            ::kill(static_cast<pid_t>(pid), signalNumber);
    }

    // Waits for the end; the exit status, or -1 when it did not end or crashed.
    int waitForExit()
    {
        if (m_process.state() != QProcess::NotRunning && !m_process.waitForFinished(60000))
            return -1;
        collect();
        return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
    }

    bool isRunning() const { return m_process.state() != QProcess::NotRunning; }
    // The started process (a launcher that execs keeps it the program's).
    qint64 processId() const { return m_process.processId(); }
    const QByteArray& out() const { return m_out; }
    const QByteArray& err() const { return m_err; }

private:
    void collect()
    {
        m_out += m_process.readAllStandardOutput();
        m_err += m_process.readAllStandardError();
    }

    GroupLeaderProcess m_process;
    QByteArray m_out;
    QByteArray m_err;
};

} // namespace shelltest
