#pragma once
// A child process in a user and mount namespace of its own (as `unshare -rm`
// makes, no root needed) that mounts and unmounts tmpfs file systems and
// folders (bind mounts) on request. Its mount table, /proc/<pid>/mountinfo,
// is watched like the kernel's own, so a hot plugger sees real mounts come
// and go; a program started through enterCommand() lives in the namespace
// and sees them in its own table. For tests and benchmarks that link the
// devices library.
//
// The child is forked from a process with threads: it runs system calls
// only, on buffers made before the fork.

#include "devices/drives/mountinfo.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cerrno>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport
{

class MountNamespace
{
public:
    MountNamespace()
    {
        int sockets[2];
        if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sockets) != 0) {
            m_error = std::strerror(errno);
            return;
        }
        const std::string uidMap = "0 " + std::to_string(::getuid()) + " 1";
        const std::string gidMap = "0 " + std::to_string(::getgid()) + " 1";
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(sockets[0]);
            serve(sockets[1], uidMap, gidMap);
        }
        ::close(sockets[1]);
        m_socket = sockets[0];
        if (m_pid < 0) {
            m_error = std::strerror(errno);
            return;
        }
        char status = 1;
        if (::read(m_socket, &status, 1) != 1 || status != 0)
            m_error = "user and mount namespaces are not available here";
    }
    ~MountNamespace()
    {
        if (m_socket >= 0)
            ::close(m_socket); // the child leaves when its socket closes
        if (m_pid > 0) {
            int status = 0;
            ::waitpid(m_pid, &status, 0);
        }
    }
    MountNamespace(const MountNamespace&) = delete;
    MountNamespace& operator=(const MountNamespace&) = delete;

    bool isReady() const { return m_error.empty(); }
    const std::string& error() const { return m_error; }
    QString mountInfoPath() const { return QStringLiteral("/proc/%1/mountinfo").arg(m_pid); }

    // Each answers whether the child did it.
    bool mountTmpfs(const QString& target) { return command('m', target, QString()); }
    bool unmount(const QString& target) { return command('u', target, QString()); }
    // Taken away at once, as a pulled stick's file system is, even while
    // files of it are open (a lazy unmount).
    bool detach(const QString& target) { return command('d', target, QString()); }
    // Mounted again read-only (a bind mount the child made).
    bool makeReadOnly(const QString& target) { return command('r', target, QString()); }
    bool move(const QString& from, const QString& to) { return command('v', from, to); }
    // The folder `from` shown at `to` as well (both exist).
    bool bind(const QString& from, const QString& to) { return command('b', from, to); }

    // The command line that runs a program (its path and arguments follow)
    // inside the namespace: util-linux's nsenter, as the owner of the user
    // namespace.
    QStringList enterCommand() const
    {
        return { QStringLiteral("nsenter"), QStringLiteral("--target"), QString::number(m_pid),
            QStringLiteral("--user"), QStringLiteral("--mount"), QStringLiteral("--preserve-credentials"),
            QStringLiteral("--") };
    }

    // The "major:minor" of what is mounted at `mountPoint` in the child.
    QString deviceNumberAt(const QString& mountPoint) const
    {
        const std::optional<QByteArray> table = ulvoDrives::readMountInfo(mountInfoPath());
        if (table)
            for (const ulvoDrives::MountEntry& entry : ulvoDrives::parseMountInfo(*table))
                if (entry.mountPoint == mountPoint)
                    return entry.deviceNumber;
        return {};
    }

private:
    static constexpr int kMessageSize = 8192;

    bool command(char op, const QString& first, const QString& second)
    {
        const QByteArray message = QByteArray(1, op) + first.toUtf8() + '\0' + second.toUtf8() + '\0';
        if (!isReady() || message.size() > kMessageSize
            || ::write(m_socket, message.constData(), static_cast<size_t>(message.size())) != message.size())
            return false;
        char result = 1;
        return ::read(m_socket, &result, 1) == 1 && result == 0;
    }

    static bool writeFile(const char* path, const char* text)
    {
        const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
        if (fd < 0)
            return false;
        const auto length = static_cast<ssize_t>(std::strlen(text));
        const bool written = ::write(fd, text, static_cast<size_t>(length)) == length;
        ::close(fd);
        return written;
    }

    [[noreturn]] static void serve(int socket, const std::string& uidMap, const std::string& gidMap)
    {
        char ready = 0;
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0 || !writeFile("/proc/self/setgroups", "deny")
            || !writeFile("/proc/self/uid_map", uidMap.c_str()) || !writeFile("/proc/self/gid_map", gidMap.c_str())
            || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            ready = 1;
        if (::write(socket, &ready, 1) != 1 || ready != 0)
            ::_exit(1);
        static char buffer[kMessageSize + 1];
        for (;;) {
            const ssize_t length = ::read(socket, buffer, kMessageSize);
            if (length <= 0)
                ::_exit(0);
            buffer[length] = '\0';
            const char* first = buffer + 1;
            const char* second = first + std::strlen(first) + 1;
            int done = -1;
            if (buffer[0] == 'm')
                done = ::mount("ulvo-test", first, "tmpfs", 0, "size=1m");
            else if (buffer[0] == 'u')
                done = ::umount2(first, 0);
            else if (buffer[0] == 'd')
                done = ::umount2(first, MNT_DETACH);
            else if (buffer[0] == 'r')
                done = ::mount(nullptr, first, nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr);
            else if (buffer[0] == 'v' && second < buffer + length)
                done = ::mount(first, second, nullptr, MS_MOVE, nullptr);
            else if (buffer[0] == 'b' && second < buffer + length)
                done = ::mount(first, second, nullptr, MS_BIND, nullptr);
            const char result = done == 0 ? 0 : 1;
            if (::write(socket, &result, 1) != 1)
                ::_exit(1);
        }
    }

    pid_t m_pid = -1;
    int m_socket = -1;
    std::string m_error;
};

} // namespace testsupport
