#pragma once
// The in-process crash handler. On SIGSEGV, SIGBUS, SIGILL, SIGFPE or
// SIGABRT it writes one report into the report folder and lets the signal end
// the process as it would have. It runs on an alternate stack (for the
// installing thread; other threads use their own) and makes only
// async-signal-safe calls: everything it needs is prepared at installation.
//
// Report "<id>.dmp", plain text:
//   Crash report
//   signal: 11 SIGSEGV
//   code: 1
//   address: 0x0000000000000000
//   process: <pid>
//   thread: <tid>
//   time: <seconds since 1970>
//   sentry[release]=<release>
//   backtrace:
//   <one line per frame>
// It is written as "<id>.dmp.part" and renamed when complete.

#include <QString>

#include <csignal>

namespace ulvoCrashHandler
{

// The signals the handler catches.
constexpr int kCrashSignals[] = { SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT };

// Installs the handler (once per process; a later call only changes where the
// next report goes). `reportId` names the report file. False when the folder
// path or the release does not fit the handler's buffers or the handler
// cannot be installed.
bool installCrashSignalHandler(const QString& reportFolder, const QString& reportId, const QString& release);
bool crashSignalHandlerInstalled();

} // namespace ulvoCrashHandler
