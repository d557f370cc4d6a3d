#pragma once
// Why the application quits, recorded for whatever starts the program next:
// the reason's name is written into "engine-quit-reason" in the user's private
// runtime folder, and the file is removed when the quit is cancelled.

#include <QObject>
#include <QString>

#include <cstdint>

namespace QuitReasons
{
Q_NAMESPACE

// The stored values are fixed; None is "no reason given". The meta-object
// lets QML read them as members of the type QuitReasons.
enum Reason : std::int32_t {
    None = -1,
    Poweroff = 0,
    Reboot = 1,
    UpdateFromLoader = 2,
    UpdateFromFile = 3,
    UpdateFirmware = 4,
    TestApp = 5,
    ControllerMode = 6,
};
Q_ENUM_NS(Reason)

// The text written for a reason; empty for None and unknown values.
QString text(Reason reason);

} // namespace QuitReasons

// Process-wide; used from the main thread.
class QuitReasonWriter
{
public:
    QuitReasonWriter() = delete;

    // Switched on with a reason pending, the reason is written at once.
    static void setWriteEnabled(bool enabled);
    // Stores and writes a reason that differs from the current one.
    static void writeReason(QuitReasons::Reason reason);
    // Writes the current reason (nothing while writing is off or no reason is set).
    static void writeReason();
    static QuitReasons::Reason currentReason();
    // Forgets the reason and removes the file.
    static void resetReason();

    // "<runtime folder>/engine-quit-reason"; the runtime folder is
    // $XDG_RUNTIME_DIR, or a 0700 folder of the user's own below the
    // temporary folder. Empty when no safe folder is available.
    static QString filePath();

private:
    static bool s_writeEnabled;
    static QuitReasons::Reason s_currentReason;
};
