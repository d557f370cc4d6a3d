#pragma once
// Building blocks of the shell's tests: a private home (settings and user
// data of the test only), local servers written in python3 that report what
// they receive, and the developer tool run in a process of its own.

#include "testsupport/besideprogram.h"
#include "testsupport/settingspath.h"
#include "testsupport/waituntil.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSettings>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <cerrno>
#include <csignal>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace shelltest
{

// Runs the event loop until `condition` holds (false after the deadline).
inline bool processUntil(const std::function<bool()>& condition)
{
    return testsupport::waitUntil(
        [&] {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            return condition();
        },
        std::chrono::seconds(30));
}

// A home of the test's own: HOME, the XDG data and configuration folders and
// the runtime folder lie in one temporary folder. The configuration folder
// lies beside HOME, not in it, so a test can look through HOME for what the
// program wrote. In this process, settings and user folders follow it while
// the object lives.
class TestHome
{
public:
    TestHome()
    {
        EXPECT_TRUE(m_root.isValid());
        for (const char* folder : { "home/.local/share", "config", "cache", "runtime" })
            QDir().mkpath(m_root.filePath(QLatin1String(folder)));
        QFile::setPermissions(m_root.filePath(QStringLiteral("runtime")),
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        // The music folder (and the library in it) lies in this home, also
        // for code of this process after enter(), which keeps the real HOME.
        QFile dirs(m_root.filePath(QStringLiteral("config/user-dirs.dirs")));
        EXPECT_TRUE(dirs.open(QIODevice::WriteOnly));
        dirs.write("XDG_MUSIC_DIR=\"" + QDir(home()).filePath(QStringLiteral("Music")).toUtf8() + "\"\n");
    }

    QString home() const { return m_root.filePath(QStringLiteral("home")); }
    QString dataFolder() const { return m_root.filePath(QStringLiteral("home/.local/share")); }
    QString configFolder() const { return m_root.filePath(QStringLiteral("config")); }
    // The program's own folder of user data.
    QString userDataFolder() const { return dataFolder() + QStringLiteral("/Trelmark/Solvane"); }
    QString crashReportFolder() const { return userDataFolder() + QStringLiteral("/CrashReportDB"); }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), home());
        environment.insert(QStringLiteral("XDG_DATA_HOME"), dataFolder());
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), configFolder());
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), m_root.filePath(QStringLiteral("cache")));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_root.filePath(QStringLiteral("runtime")));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
#if defined(__SANITIZE_ADDRESS__)
        // The program's own crash handler is under test: the address
        // sanitizer's handler must leave the crash signals to it.
        const QString asanOptions = environment.value(QStringLiteral("ASAN_OPTIONS"));
        environment.insert(QStringLiteral("ASAN_OPTIONS"),
            asanOptions + (asanOptions.isEmpty() ? "" : ":")
                + QStringLiteral("handle_segv=0:handle_sigbus=0:handle_sigfpe=0"));
#endif
        return environment;
    }

    // The program's settings store ("Trelmark"/"Solvane") in this home.
    std::unique_ptr<QSettings> programSettings() const
    {
        return std::make_unique<QSettings>(
            configFolder() + QStringLiteral("/Trelmark/Solvane.conf"), QSettings::IniFormat);
    }

    // Makes this process use the home: user data and settings go there.
    void enter()
    {
        // The settings path in effect is saved before XDG_CONFIG_HOME
        // changes: Qt takes its default from there on first use.
        m_settingsPath.emplace(configFolder());
        m_saved = { qgetenv("XDG_DATA_HOME"), qgetenv("XDG_CONFIG_HOME") };
        qputenv("XDG_DATA_HOME", dataFolder().toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", configFolder().toLocal8Bit());
        m_entered = true;
    }

    ~TestHome()
    {
        if (!m_entered)
            return;
        qputenv("XDG_DATA_HOME", m_saved.first);
        qputenv("XDG_CONFIG_HOME", m_saved.second);
        // The settings store leaves the folder before it is removed.
        m_settingsPath.reset();
    }

    // Paths of the files under HOME whose bytes contain `text`.
    QStringList filesUnderHomeContaining(const QByteArray& text) const
    {
        QStringList found;
        std::function<void(const QString&)> visit = [&](const QString& folder) {
            const QDir dir(folder);
            for (const QFileInfo& entry :
                dir.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)) {
                if (entry.isDir() && !entry.isSymLink()) {
                    visit(entry.absoluteFilePath());
                    continue;
                }
                QFile file(entry.absoluteFilePath());
                if (entry.isFile() && file.open(QIODevice::ReadOnly) && file.readAll().contains(text))
                    found.append(entry.absoluteFilePath());
            }
        };
        visit(home());
        return found;
    }

private:
    QTemporaryDir m_root;
    bool m_entered = false;
    std::pair<QByteArray, QByteArray> m_saved;
    std::optional<testsupport::SettingsPathScope> m_settingsPath;
};

// A python3 program on 127.0.0.1 that prints its port, then one JSON object
// per line for each thing it receives.
class LocalServer
{
public:
    // An HTTP server answering every POST with `status`; each request is
    // printed with "path", "body" (as Latin-1 text), "agent" and "type".
    static std::unique_ptr<LocalServer> http(int status = 200)
    {
        static const char* const script = R"(
import http.server, json, sys
status = int(sys.argv[1])
class Handler(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        if self.headers.get('Transfer-Encoding', '').lower() == 'chunked':
            body = b''
            while True:
                size = int(self.rfile.readline().strip() or b'0', 16)
                if size == 0:
                    self.rfile.readline()
                    break
                body += self.rfile.read(size)
                self.rfile.readline()
        else:
            body = self.rfile.read(int(self.headers.get('Content-Length', 0)))
        print(json.dumps({'path': self.path, 'body': body.decode('latin-1'),
                          'agent': self.headers.get('User-Agent', ''),
                          'type': self.headers.get('Content-Type', '')}), flush=True)
        self.send_response(status)
        self.send_header('Content-Length', '0')
        self.end_headers()
)";
        return std::unique_ptr<LocalServer>(
            new LocalServer(std::string(script) + kHttpServe, { QString::number(status) }));
    }

    // A UDP listener; each datagram is printed as {"data": text}.
    static std::unique_ptr<LocalServer> udp()
    {
        static const char* const script = R"(
import json, socket
listener = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
listener.bind(('127.0.0.1', 0))
print(listener.getsockname()[1], flush=True)
while True:
    data, _ = listener.recvfrom(70000)
    print(json.dumps({'data': data.decode('utf-8', 'replace')}), flush=True)
)";
        return std::unique_ptr<LocalServer>(new LocalServer(script, {}));
    }

    // An HTTP server answering each GET with the file of that name in
    // `folder` (404 when there is none; without a length when the name holds
    // "nolength"); each request is printed with "path".
    static std::unique_ptr<LocalServer> files(const QString& folder)
    {
        static const char* const script = R"(
import http.server, json, os, sys
root = sys.argv[1]
class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        print(json.dumps({'path': self.path}), flush=True)
        name = os.path.join(root, os.path.basename(self.path.split('?')[0]))
        if not os.path.isfile(name):
            self.send_response(404)
            self.send_header('Content-Length', '0')
            self.end_headers()
            return
        with open(name, 'rb') as f:
            body = f.read()
        self.send_response(200)
        if 'nolength' not in name:
            self.send_header('Content-Length', str(len(body)))
        self.end_headers()
        try:
            self.wfile.write(body)
        except (BrokenPipeError, ConnectionResetError):
            pass
)";
        return std::unique_ptr<LocalServer>(new LocalServer(std::string(script) + kHttpServe, { folder }));
    }

    ~LocalServer()
    {
        m_process.kill();
        m_process.waitForFinished(10000);
    }

    quint16 port() const { return m_port; }
    bool started() const { return m_port != 0; }

    // What arrived so far.
    std::vector<QJsonObject> received()
    {
        m_process.waitForReadyRead(5);
        m_buffer += m_process.readAllStandardOutput();
        int newline = 0;
        while ((newline = m_buffer.indexOf('\n')) >= 0) {
            m_received.push_back(QJsonDocument::fromJson(m_buffer.left(newline)).object());
            m_buffer.remove(0, newline + 1);
        }
        return m_received;
    }
    // Waits until `count` things arrived; this process's events go on meanwhile.
    bool waitForReceived(std::size_t count)
    {
        return processUntil([&] { return received().size() >= count; });
    }

private:
    // The end of every HTTP script: a quiet server on a port the system picks,
    // printed first.
    static constexpr const char* kHttpServe = R"(    def log_message(self, *args):
        pass
server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), Handler)
print(server.server_address[1], flush=True)
server.serve_forever()
)";

    LocalServer(const std::string& script, const QStringList& arguments)
    {
        // Debian's own interpreter when there is one: it starts quickest.
        QString python = QStandardPaths::findExecutable(QStringLiteral("python3"), { QStringLiteral("/usr/bin") });
        if (python.isEmpty())
            python = QStandardPaths::findExecutable(QStringLiteral("python3"));
        m_process.start(python.isEmpty() ? QStringLiteral("python3") : python,
            QStringList { QStringLiteral("-c"), QString::fromStdString(script) } + arguments);
        QByteArray line;
        testsupport::waitUntil(
            [&] {
                m_process.waitForReadyRead(10);
                line += m_process.readAllStandardOutput();
                return line.contains('\n') || m_process.state() == QProcess::NotRunning;
            },
            std::chrono::seconds(30));
        const int newline = line.indexOf('\n');
        m_port = newline > 0 ? static_cast<quint16>(line.left(newline).trimmed().toUInt()) : 0;
        m_buffer = newline > 0 ? line.mid(newline + 1) : QByteArray();
    }

    QProcess m_process;
    quint16 m_port = 0;
    QByteArray m_buffer;
    std::vector<QJsonObject> m_received;
};

// How a process of the tool ended and what it wrote.
struct ToolRun {
    int exitCode = -1; // when it exited
    int signal = 0; // when a signal ended it
    QByteArray out;
    QByteArray err;
};

// Runs the developer tool with `arguments` in `home` and waits for its end.
inline ToolRun runTool(const QStringList& arguments, const TestHome& home)
{
    std::vector<std::string> argumentTexts { testsupport::besideProgram(SHELLTOOL_PATH).toStdString() };
    for (const QString& argument : arguments)
        argumentTexts.push_back(argument.toStdString());
    std::vector<std::string> environmentTexts;
    for (const QString& entry : home.environment().toStringList())
        environmentTexts.push_back(entry.toStdString());
    std::vector<char*> argv;
    for (std::string& text : argumentTexts)
        argv.push_back(text.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& text : environmentTexts)
        envp.push_back(text.data());
    envp.push_back(nullptr);

    ToolRun run;
    int outPipe[2];
    int errPipe[2];
    if (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "no pipes";
        return run;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    if (spawned != 0) {
        ::close(outPipe[0]);
        ::close(errPipe[0]);
        ADD_FAILURE() << "cannot start " << argv[0];
        return run;
    }
    pollfd fds[2] = { { outPipe[0], POLLIN, 0 }, { errPipe[0], POLLIN, 0 } };
    QByteArray* sinks[2] = { &run.out, &run.err };
    int open = 2;
    while (open > 0) {
        const int ready = ::poll(fds, 2, 60000);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0) {
            ADD_FAILURE() << "the tool did not end";
            ::kill(pid, SIGKILL);
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            char buffer[4096];
            const ssize_t length = ::read(fds[i].fd, buffer, sizeof(buffer));
            if (length > 0) {
                sinks[i]->append(buffer, static_cast<int>(length));
            } else if (length == 0 || errno != EINTR) {
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    for (const pollfd& fd : fds) {
        if (fd.fd >= 0)
            ::close(fd.fd);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
    if (WIFEXITED(status))
        run.exitCode = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        run.signal = WTERMSIG(status);
    return run;
}

} // namespace shelltest
