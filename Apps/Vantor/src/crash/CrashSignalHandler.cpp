#include "crash/CrashSignalHandler.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <ctime>

#include <execinfo.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace ulvoCrashHandler
{

namespace
{

constexpr std::size_t kPathSize = 4096;
constexpr std::size_t kReleaseSize = 512;
constexpr int kMaxFrames = 128;
constexpr std::size_t kAlternateStackSize = 256 * 1024;

// Everything the handler reads, prepared before it can run. Paths are
// swapped as a whole by publishing the index of the complete copy.
struct Target {
    char partialPath[kPathSize];
    char reportPath[kPathSize];
    char release[kReleaseSize];
};
Target g_targets[2];
std::atomic<int> g_currentTarget { -1 };
std::atomic<pid_t> g_handlingThread { 0 };
std::atomic<bool> g_installed { false };
alignas(16) char g_alternateStack[kAlternateStackSize];

// --- async-signal-safe output --------------------------------------------------

std::size_t textLength(const char* text)
{
    std::size_t length = 0;
    while (text[length] != '\0')
        ++length;
    return length;
}

void writeAll(int fd, const char* data, std::size_t length)
{
    while (length > 0) {
        const ssize_t written = ::write(fd, data, length);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        data += written;
        length -= static_cast<std::size_t>(written);
    }
}

void writeText(int fd, const char* text)
{
    writeAll(fd, text, textLength(text));
}

void writeDecimal(int fd, long long value)
{
    char digits[24];
    int at = sizeof(digits);
    const bool negative = value < 0;
    unsigned long long magnitude
        = negative ? 0ull - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
    do {
        digits[--at] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude > 0);
    if (negative)
        digits[--at] = '-';
    writeAll(fd, digits + at, sizeof(digits) - static_cast<std::size_t>(at));
}

void writeHex(int fd, std::uintptr_t value)
{
    char digits[2 + 2 * sizeof(value)];
    digits[0] = '0';
    digits[1] = 'x';
    for (std::size_t i = 0; i < 2 * sizeof(value); ++i) {
        const unsigned nibble = (value >> (4 * (2 * sizeof(value) - 1 - i))) & 0xFu;
        digits[2 + i] = static_cast<char>(nibble < 10 ? '0' + nibble : 'a' + nibble - 10);
    }
    writeAll(fd, digits, sizeof(digits));
}

const char* signalName(int signal)
{
    switch (signal) {
    case SIGSEGV:
        return "SIGSEGV";
    case SIGBUS:
        return "SIGBUS";
    case SIGILL:
        return "SIGILL";
    case SIGFPE:
        return "SIGFPE";
    case SIGABRT:
        return "SIGABRT";
    default:
        return "?";
    }
}

void writeReport(int fd, int signal, const siginfo_t* info, const char* release)
{
    writeText(fd, "Crash report\nsignal: ");
    writeDecimal(fd, signal);
    writeText(fd, " ");
    writeText(fd, signalName(signal));
    writeText(fd, "\ncode: ");
    writeDecimal(fd, info ? info->si_code : 0);
    writeText(fd, "\naddress: ");
    writeHex(fd, info ? reinterpret_cast<std::uintptr_t>(info->si_addr) : 0);
    writeText(fd, "\nprocess: ");
    writeDecimal(fd, ::getpid());
    writeText(fd, "\nthread: ");
    writeDecimal(fd, static_cast<long long>(::syscall(SYS_gettid)));
    timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    writeText(fd, "\ntime: ");
    writeDecimal(fd, static_cast<long long>(now.tv_sec));
    writeText(fd, "\nsentry[release]=");
    writeText(fd, release);
    writeText(fd, "\nbacktrace:\n");
    void* frames[kMaxFrames];
    const int count = ::backtrace(frames, kMaxFrames);
    ::backtrace_symbols_fd(frames, count, fd);
}

// Lets the signal take its default course once the handler returns.
void resetAndRaise(int signal)
{
    struct sigaction defaultAction {
    };
    defaultAction.sa_handler = SIG_DFL;
    sigemptyset(&defaultAction.sa_mask);
    ::sigaction(signal, &defaultAction, nullptr);
    ::raise(signal);
}

void onCrashSignal(int signal, siginfo_t* info, void*)
{
    const auto self = static_cast<pid_t>(::syscall(SYS_gettid));
    pid_t expected = 0;
    if (!g_handlingThread.compare_exchange_strong(expected, self)) {
        if (expected != self) {
            // Another thread is writing its report and ends the process.
            for (;;)
                ::pause();
        }
        resetAndRaise(signal); // a fault while writing: no second report
        return;
    }
    const int index = g_currentTarget.load(std::memory_order_acquire);
    if (index >= 0) {
        const Target& target = g_targets[index];
        const int fd = ::open(target.partialPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd >= 0) {
            writeReport(fd, signal, info, target.release);
            ::fsync(fd);
            ::close(fd);
            ::rename(target.partialPath, target.reportPath);
        }
    }
    resetAndRaise(signal);
}

bool copyText(char* destination, std::size_t size, const QByteArray& text)
{
    if (static_cast<std::size_t>(text.size()) + 1 > size || text.contains('\0'))
        return false;
    std::memcpy(destination, text.constData(), static_cast<std::size_t>(text.size()));
    destination[text.size()] = '\0';
    return true;
}

} // namespace

bool installCrashSignalHandler(const QString& reportFolder, const QString& reportId, const QString& release)
{
    const QByteArray report = (reportFolder + QLatin1Char('/') + reportId + QStringLiteral(".dmp")).toUtf8();
    const int current = g_currentTarget.load(std::memory_order_acquire);
    const int next = current == 0 ? 1 : 0;
    Target& target = g_targets[next];
    if (!copyText(target.reportPath, kPathSize, report) || !copyText(target.partialPath, kPathSize, report + ".part")
        || !copyText(target.release, kReleaseSize, release.toUtf8()))
        return false;
    g_currentTarget.store(next, std::memory_order_release);

    if (g_installed.load(std::memory_order_acquire))
        return true;

    // The first backtrace loads the unwinder; the handler must not be the one to do it.
    void* frames[1];
    ::backtrace(frames, 1);

    stack_t alternate {};
    alternate.ss_sp = g_alternateStack;
    alternate.ss_size = sizeof(g_alternateStack);
    alternate.ss_flags = 0;
    if (::sigaltstack(&alternate, nullptr) != 0)
        return false;

    struct sigaction action {
    };
    action.sa_sigaction = &onCrashSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (const int signal : kCrashSignals) {
        if (::sigaction(signal, &action, nullptr) != 0)
            return false;
    }
    g_installed.store(true, std::memory_order_release);
    return true;
}

bool crashSignalHandlerInstalled()
{
    return g_installed.load(std::memory_order_acquire);
}

} // namespace ulvoCrashHandler
